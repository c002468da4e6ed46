#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "find/FindPattern.h"
#include "find/MatchMarker.h"
#include "find/TextSearch.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class TextView;

// The find bar of one text view (the console or the dump list), shown below
// it: a text box, "Match case", for the dump list "Bytes", "Show matching
// lines only", the place of the match ("n of m") and the wrap word.
//
// Typing searches from the current match on (the match stays while it still
// matches); Enter and F3 find the next match, Shift+Enter and Shift+F3 the
// previous one, wrapping at the ends ("Wrapped to the top", "Wrapped to the
// bottom"). A match found is selected in the view and scrolled into view;
// every match in the lines shown is marked. Escape closes the bar and gives
// the focus back to the view. The search runs on a worker (TextSearch), so
// none of this holds the window, and text that arrives meanwhile is searched
// too; text cleared under a search ends it, and nothing it found is used.
// While text pours in, the search is handed what arrived at most every
// kFollowMs (a find asked for hands it everything at once), so that the
// window's turns go to the text, not to feeding the search a frame at a time.
//
// The bar selects in the view only when it finds a match; Clear All, Select
// All and Save to File act on the whole text as always. Closed, it searches
// nothing and marks nothing. The view may go first (siblings are destroyed
// in the order they were made): the bar then stops its search and does
// nothing more.
class FindBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kFollowMs = 100;

    FindBar(TextView& view, bool dumpList, QWidget* parent = nullptr);
    ~FindBar() override;

    // Shows the bar with the focus in its text box (its text selected).
    void Open();
    // Hides the bar, stops the search and gives the focus to the view.
    void Close();
    void FindNext();
    void FindPrevious();

    QLineEdit* Box() const { return box_; }
    QCheckBox* MatchCaseBox() const { return matchCase_; }
    QCheckBox* BytesBox() const { return bytes_; }  // nullptr but for the dump list
    QCheckBox* FilterBox() const { return filter_; }
    QString Place() const;     // "n of m", "No matches", ...
    QString WrapWord() const;  // "Wrapped to the top", "Wrapped to the bottom" or empty
    // The bar's search (valid while its view lives).
    const TextSearch& Search() const { return *search_; }

  signals:
    // "Show matching lines only" was switched.
    void filterToggled(bool on);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Takes the box and the options as the query and searches from the
    // current match on.
    void QueryChanged();
    void Found(const FindHit& hit, bool wrapped);
    void NotFound();
    void ShowPlace();
    // The position a find starts from: the selection's start, moved on one
    // character for the next match.
    TextPos Origin(bool next) const;
    // The view showed a change: the search follows it, now or in a while.
    void Follow();

    QPointer<TextView> view_;
    std::unique_ptr<TextSearch> search_;  // null once the view is gone
    std::unique_ptr<MatchMarker> marker_;
    QLineEdit* box_;
    QCheckBox* matchCase_;
    QCheckBox* bytes_ = nullptr;
    QCheckBox* filter_;
    QLabel* place_;
    QLabel* wrap_;
    QAction* next_;
    QAction* previous_;
    std::optional<FindHit> current_;  // the match selected last
    bool invalid_ = false;            // the box holds no valid query
    bool searching_ = false;          // a find is under way
    bool backward_ = false;           // the find under way or last done looks back
    QElapsedTimer followed_;          // since the search last followed the view
    QTimer follow_;                   // follows the view once kFollowMs have passed
};
