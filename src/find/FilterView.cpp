/*
 * Stands in for the source view while the filter is on, showing only the source lines the search
 * lists, with their source line numbers in a gutter beside them. Refresh keeps the lines already
 * shown when the search still lists them past its stable prefix, appends at most kLinesPerTurn new
 * ones per call and restarts a zero-interval timer for the rest. Restart empties the view, lines_
 * and the stable count together, so lines_[i] always names the source line of row i.
 */
#include "find/FilterView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "find/FindBar.h"
#include "find/TextSearch.h"

// The line numbers, beside the rows of the view.
class FilterView::Gutter : public QWidget {
  public:
    explicit Gutter(FilterView& view) : QWidget(&view), view_(view) {}

    int Width() const {
        const size_t last = view_.lines_.empty() ? 0 : view_.lines_.back() + 1;
        const int digits = static_cast<int>(std::to_string(std::max<size_t>(last, 999)).size());
        return (digits + 1) * view_.CharWidth();
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().color(QPalette::Window));
        painter.setFont(view_.font());
        painter.setPen(palette().color(QPalette::WindowText));
        const int height = view_.LineHeight();
        const size_t top = static_cast<size_t>(view_.verticalScrollBar()->value());
        for (int y = 0; y < this->height(); y += height) {
            // The scroll bar's value is the first visible row, so row = top + y / height indexes
            // lines_.
            const size_t row = top + static_cast<size_t>(y / height);
            if (row >= view_.lines_.size()) {
                break;
            }
            // Numbers are 1-based and right-aligned, leaving half a character before the text.
            painter.drawText(QRect(0, y, width() - view_.CharWidth() / 2, height),
                             Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(view_.lines_[row] + 1));
        }
    }

  private:
    FilterView& view_;
};

FilterView::FilterView(FindBar& bar, TextView& source, QWidget* parent)
    : TextView(parent), search_(bar.Search()), source_(&source), gutter_(new Gutter(*this)) {
    SetReadOnly(true);
    SetWordWrap(false);
    hide();
    connect(&bar, &FindBar::filterToggled, this, &FilterView::Toggle);
    connect(&search_, &TextSearch::countChanged, this, &FilterView::Refresh);
    connect(&search_, &TextSearch::restarted, this, &FilterView::Restart);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, gutter_, qOverload<>(&QWidget::update));
    connect(this, &TextView::changesShown, gutter_, qOverload<>(&QWidget::update));
    more_.setSingleShot(true);
    more_.setInterval(0);
    connect(&more_, &QTimer::timeout, this, [this] { Refresh(); });
}

void FilterView::Toggle(bool on) {
    if (!source_) {
        return;
    }
    on_ = on;
    // Turning off drops everything shown, so turning on again rebuilds from the search.
    if (!on) {
        hide();
        source_->show();
        Restart();
        return;
    }
    setFont(source_->font());
    const QPalette colours = source_->palette();
    SetColors(colours.color(QPalette::Base), colours.color(QPalette::Text));
    Restart();
    Refresh();
    source_->hide();
    show();
    setFocus();
}

void FilterView::Restart() {
    lines_.clear();
    stableShown_ = 0;
    Clear();
    PlaceGutter();
}

void FilterView::Refresh() {
    if (!on_ || !source_) {
        return;
    }
    const TextBuffer& source = source_->Buffer();
    // Lines shown past the stable ones stay as long as the search still
    // lists them; one that went (the dump's line in progress no longer
    // matching) means starting again.
    std::vector<size_t> lines = search_.MatchingLines(stableShown_);
    // MatchingLines(stableShown_) starts at the first line past the stable ones, so lines[0] lines
    // up with lines_[stableShown_].
    const size_t open = lines_.size() - stableShown_;
    if (lines.size() < open ||
        !std::equal(lines_.begin() + static_cast<std::ptrdiff_t>(stableShown_), lines_.end(),
                    lines.begin())) {
        Restart();
        lines = search_.MatchingLines();
    }
    // The last line shown may be the source's line in progress, grown since.
    if (!lines_.empty() && lines_.back() + 1 >= source.LineCount()) {
        const long last = static_cast<long>(lines_.size()) - 1;
        if (Buffer().Line(static_cast<size_t>(last)) != source.Line(lines_.back())) {
            ReplaceLine(last, source.Line(lines_.back()));
        }
    }
    const size_t width = gutter_->Width();
    // Rows already shown past the stable ones are skipped in lines.
    const size_t from = lines_.size() - stableShown_;
    const size_t to = std::min(lines.size(), from + kLinesPerTurn);
    for (size_t i = from; i < to; ++i) {
        AppendLine(source.Line(lines[i]));
        lines_.push_back(lines[i]);
    }
    // Capped at the rows shown, since the search may call more lines stable than have been
    // appended.
    stableShown_ = std::min(lines_.size(), search_.StableLineCount());
    if (to < lines.size()) {
        more_.start();
    }
    // A line count crossing into more digits, such as 999 to 1000, widens the gutter and its
    // margin.
    if (static_cast<size_t>(gutter_->Width()) != width) {
        PlaceGutter();
    }
    gutter_->update();
}

void FilterView::PlaceGutter() {
    const int width = gutter_->Width();
    // The margin leaves room left of the viewport, and the gutter sits in it at the viewport's
    // height.
    setViewportMargins(width, 0, 0, 0);
    const QRect area = viewport()->geometry();
    gutter_->setGeometry(area.left() - width, area.top(), width, area.height());
    gutter_->update();
}

void FilterView::resizeEvent(QResizeEvent* event) {
    TextView::resizeEvent(event);
    PlaceGutter();
}
