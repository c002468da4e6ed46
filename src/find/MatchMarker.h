#pragma once

#include <vector>

#include "find/TextSearch.h"
#include "widgets/TextView.h"

// Marks every match of a search's query in the lines a view is drawing:
// found on the window thread, in those lines (and, for bytes, the few lines
// around them that a match may run over), so it costs a screenful of text
// per paint whatever the size of the text. A bytes match is marked in the
// hex columns only.
class MatchMarker : public TextMarker {
  public:
    explicit MatchMarker(const TextSearch& search) : search_(search) {}

    void Mark(const TextBuffer& buffer, size_t first, size_t last,
              std::vector<TextMark>& marks) const override;

  private:
    const TextSearch& search_;
};
