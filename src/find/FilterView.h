#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <vector>

#include "widgets/TextView.h"

class FindBar;
class TextSearch;

// "Show matching lines only": a read-only view, put in the layout beside the
// view it filters, that while the find bar's filter is on stands in for that
// view and shows copies of its lines that hold a match, in order, each with
// its line number (from 1) in a narrow gutter; untoggled, the view is back.
// Its lines follow the search as it counts and as text arrives; selecting
// and copying work on what it shows. What the filtered view holds (and what
// Save to File writes) is untouched.
//
// Costs the bytes of the lines shown (a copy), copied at most kLinesPerTurn
// lines a turn of the event loop; a restarted search (Clear All, a new
// query) starts the copy afresh. Once the source view is gone it
// shows what it had and follows nothing. No Q_OBJECT, so that it is
// exposed to assistive technology as the text view it is.
class FilterView : public TextView {
  public:
    static constexpr size_t kLinesPerTurn = 20'000;

    FilterView(FindBar& bar, TextView& source, QWidget* parent = nullptr);

    // The source's line shown as line i of this view.
    size_t SourceLine(size_t i) const { return lines_.at(i); }
    size_t Shown() const { return lines_.size(); }
    // Brings the lines shown up to date with the search.
    void Refresh();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Gutter;
    void Toggle(bool on);
    void Restart();
    void PlaceGutter();

    const TextSearch& search_;
    QPointer<TextView> source_;
    Gutter* gutter_;
    std::vector<size_t> lines_;  // the source's line of each line shown
    size_t stableShown_ = 0;     // lines shown that the search will not take back
    QTimer more_;                // copies the lines left over from a Refresh
    bool on_ = false;
};
