/*
 * Draws the ring's rows as one line per series over a value grid. A legend of series names sits at
 * the right, and while paused there is a readout of the row under the mouse. CurrentView picks the
 * rows in view and the x range; with more than two rows per pixel column, each column is drawn as
 * a vertical stroke over its rows' extremes from DecimateColumns. RowsAdded repaints only the
 * columns that changed, scrolling when the columns move on. paintEvent records the last full frame
 * in the FPainted fields, so partial repaints are checked against it. The automatic Y range is
 * cached by ShownRange and rounded out by YRange.
 */
#include "plot/PlotView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "plot/Decimation.h"
#include "plot/GroupedNumber.h"
#include "plot/LineParser.h"
#include "plot/RobustRange.h"
#include "plot/SampleRing.h"
#include "plot/SeriesColours.h"

namespace {

const QColor kGrid(40, 40, 160);
const QColor kAxisText(200, 200, 200);
const QColor kHiddenText(120, 120, 170);
constexpr int kPad = 6;
constexpr int kSwatch = 14;
// Legend names wider than this are elided when drawn, and the legend's measured width is capped by
// it too.
constexpr int kMaxLegendText = 160;
// The rows in view are cut into at most this many buckets to find the
// automatic value range.
constexpr uint64_t kRangeBuckets = 16;

// A round step (1, 2 or 5 times a power of ten) near raw, which must be positive.
double RoundStep(double raw) {
    // For example, raw 37 gives magnitude 10 and norm 3.7, so the step is 5 × 10 = 50. Raw 0.12
    // gives magnitude 0.1 and norm 1.2, so the step is 0.1.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    return (norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10) * magnitude;
}

// Multiples of a round step from lo to hi, about count of them.
std::vector<double> Ticks(double lo, double hi, int count) {
    // The first tick is the first multiple of step at or above lo. For example, lo 3, hi 47 and
    // count 4 give step RoundStep(11) = 10 and ticks 10, 20, 30 and 40.
    std::vector<double> ticks;
    const double span = hi - lo;
    if (!(span > 0) || count < 1) {
        return ticks;
    }
    const double step = RoundStep(span / count);
    // The small tolerance lets a tick that lands on hi through floating-point error still count.
    for (double tick = std::ceil(lo / step) * step; tick <= hi + step * 1e-9; tick += step) {
        // A tick that should be 0 but carries rounding error, such as 1e-17, is snapped to 0 so
        // that its label reads "0".
        ticks.push_back(std::abs(tick) < step * 1e-9 ? 0.0 : tick);
        // Stops after 101 ticks, which bounds the loop even for a tiny step relative to the span.
        if (ticks.size() > 100) {
            break;
        }
    }
    return ticks;
}

QString ValueText(double value) {
    // NaN marks a row with no value for the series, and it is shown as "-".
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'g', 10);
}

}  // namespace

PlotView::PlotView(const SampleRing& ring, QWidget* parent) : QWidget(parent), FRing(ring) {
    // Mouse tracking lets the paused readout follow the mouse without a button held. The opaque
    // flag is set because paintEvent fills the whole widget itself.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 120);
    Measure();
}

// Only a changed list re-measures the legend width (which moves the plot area's right edge) and
// repaints.
void PlotView::SetNames(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names) {
        list << QString::fromStdString(name);
    }
    if (list != FNames) {
        FNames = list;
        Measure();
        update();
    }
}

void PlotView::SetSettings(const PlotSettings& settings) {
    // The cached range need not be dropped here: ShownRange's key includes the hidden set, so that
    // key changes when the hidden set does.
    FSettings = settings;
    update();
}

void PlotView::SetPaused(bool paused) {
    // Whether pausing or resuming, this freezes at the ring's current end; FFrozenEnd is read only
    // while paused. Dropping FRangeKept forces the range to be worked out again.
    FRangeKept = false;
    FPaused = paused;
    FFrozenEnd = FRing.End();
    update();
}

bool PlotView::Hidden(int series) const {
    // A series with no name yet is never hidden, because the hidden set holds names.
    return series < FNames.size() && FSettings.hidden.contains(FNames[series]);
}

PlotView::View PlotView::CurrentView(const QRect& area) const {
    View view;
    const uint64_t begin = FRing.Begin();
    // While paused, the end stays at FFrozenEnd unless the ring has since ended earlier. Taking
    // the max with begin gives an empty view, not a negative one, once the frozen rows have all
    // left the ring.
    const uint64_t end = std::max(begin, FPaused ? std::min(FFrozenEnd, FRing.End()) : FRing.End());
    const auto window = static_cast<uint64_t>(FSettings.window);
    // At least 2, so that width − 1 and the rows-per-column division below stay positive.
    const auto width = static_cast<uint64_t>(std::max(area.width(), 2));
    // Only the last window rows are in view. For example, window 1000 with rows 0 to 4999 kept
    // gives from 4000 and to 5000.
    view.from = window > 0 && end - begin > window ? end - window : begin;
    view.to = end;
    // Column mode is used when there are more than two rows per pixel column; a 600-pixel area
    // switches to it above 1200 rows in view.
    view.columns = view.to - view.from > 2 * width;
    if (FSettings.xAxis == PlotSettings::XAxis::Time) {
        if (view.to > view.from) {
            view.x0 = FRing.Time(view.from);
            view.x1 = FRing.Time(view.to - 1);
        }
        // A single row, or rows with equal times, get a 1 ms span so that the x scale never
        // divides by zero.
        if (!(view.x1 > view.x0)) {
            view.x1 = view.x0 + 1e-3;
        }
    } else if (view.columns) {
        // The column size comes from the window (or all kept rows) rather than the rows in view,
        // so it stays the same while the window fills. For example, window 10,000 over 600 pixels
        // gives 17 rows a column.
        const uint64_t rows = window > 0 ? window : end - begin;
        view.rowsPerColumn = (rows + width - 1) / width;
        // Columns are multiples of rowsPerColumn counted from row 0, so a row keeps its column as
        // new rows arrive. The first column shown is the later of the window start's column and
        // the one that puts the newest column last of width.
        const uint64_t lastColumn = (end - 1) / view.rowsPerColumn;
        view.firstColumn = std::max(view.from / view.rowsPerColumn,
                                    lastColumn + 1 >= width ? lastColumn + 1 - width : 0);
        // from moves back to the start of the first column, but never before the ring's first kept
        // row.
        view.from = std::max(begin, view.firstColumn * view.rowsPerColumn);
        // x0 to x1 spans width columns exactly, so XOf puts the first row of each column on its
        // own pixel.
        view.x0 = static_cast<double>(view.firstColumn * view.rowsPerColumn);
        view.x1 = view.x0 + static_cast<double>((width - 1) * view.rowsPerColumn);
    } else {
        // The axis is as wide as the whole window even before the window fills, so the line grows
        // from the left. For example, window 1000 starting at row 0 spans 0 to 999. A single row
        // still gets a span of 1.
        const uint64_t span = window > 0 ? window - 1 : view.to - view.from - 1;
        view.x0 = static_cast<double>(view.from);
        view.x1 = view.x0 + static_cast<double>(std::max<uint64_t>(span, 1));
    }
    return view;
}

void PlotView::RowsAdded() {
    // Paused views keep their frozen end. A widget that is not visible gets a full paint when it
    // is shown, so nothing needs tracking meanwhile.
    if (FPaused || !isVisible()) {
        return;
    }
    const QRect area = PlotArea();
    const View view = CurrentView(area);
    // Nothing new reaches the view since the last recorded frame, so there is nothing to draw.
    if (view.to == FPaintedView.to) {
        return;
    }
    const Values y = YRange(view);
    // A full repaint is needed whenever a partial one could not match a fresh paint: no full frame
    // recorded yet, line mode, a new column size, a resized area, a changed Y range, an end that
    // moved back, or columns that moved back or by a whole area width or more.
    if (!FPainted || view.rowsPerColumn == 0 || view.rowsPerColumn != FPaintedView.rowsPerColumn ||
        area != FPaintedArea || y.min != FPaintedY.min || y.max != FPaintedY.max ||
        view.to < FPaintedView.to || view.firstColumn < FPaintedView.firstColumn ||
        view.firstColumn - FPaintedView.firstColumn >= static_cast<uint64_t>(area.width())) {
        update();
        return;
    }
    if (view.firstColumn != FPaintedView.firstColumn) {
        // The columns move on: what is drawn moves with them, and only the
        // sample axis below is new. The area's left and right borders stay
        // put, so they are not moved: nothing repaints the columns right of
        // the newest (there are some unless the window fills every column),
        // and a moved right border would be left behind in them.
        scroll(-static_cast<int>(view.firstColumn - FPaintedView.firstColumn), 0,
               area.adjusted(1, 0, -1, 0));
        update(QRect(0, area.bottom() + 1, width(), height() - area.bottom() - 1));
        // Recording the moved columns makes the scrolled pixels count as painted for this view, so
        // the next RowsAdded compares against it.
        FPaintedView.firstColumn = view.firstColumn;
        FPaintedView.x0 = view.x0;
        FPaintedView.x1 = view.x1;
    }
    // Only the columns holding new rows change, with the column before them
    // for the line into them (and the area's edges); and the first column
    // when rows left the window.
    const auto columnOf = [&](uint64_t row) {
        return static_cast<int>(row / view.rowsPerColumn - view.firstColumn);
    };
    // Starts one column before the column of the first unpainted row, for the stroke into it. For
    // example, new rows 500 to 509 with 17 rows a column and firstColumn 0 all fall in column 29,
    // so columns 28 to 30 are repainted.
    const int first = std::max(0, columnOf(std::max(FPaintedView.to, view.from)) - 1);
    const int last = std::min(area.width() - 1, columnOf(view.to - 1) + 1);
    update(QRect(area.left() + first, area.top(), last - first + 1, area.height()));
    update(QRect(area.left(), area.top(), 2, area.height()));
}

RobustRange PlotView::ShownRange(const View& view) const {
    // The range stays cached until something in this key changes: the ring's ends, the rows in
    // view, the series count, their names or which series are hidden.
    const RangeKey key{FRing.Begin(),       FRing.End(), view.from,       view.to,
                       FRing.SeriesCount(), FNames,      FSettings.hidden};
    if (FRangeKept && key == FRangeKey) {
        return FRange;
    }
    // A few extremes per series, from a bounded number of buckets of the rows
    // in view, are enough to tell the range and its outliers apart.
    const uint64_t rows = view.to - view.from;
    // At most 16 buckets, and fewer when there are fewer rows. For example, 10 rows give 10
    // one-row buckets, and 1000 rows give 16 buckets of 62 or 63 rows.
    const uint64_t buckets = std::min<uint64_t>(rows, kRangeBuckets);
    std::vector<uint64_t> edges;
    for (uint64_t i = 0; i <= buckets; ++i) {
        edges.push_back(view.from + (buckets == 0 ? 0 : rows * i / buckets));
    }
    std::vector<double> extremes;
    for (int series = 0; series < FRing.SeriesCount(); ++series) {
        // Hidden series add no extremes, so they never stretch the automatic range.
        if (Hidden(series) || buckets == 0) {
            continue;
        }
        for (const SampleRing::Extent& extent : DecimateColumns(FRing, series, edges)) {
            if (!extent.Empty()) {
                extremes.push_back(extent.min);
                extremes.push_back(extent.max);
            }
        }
    }
    FRange = RobustRange::Of(std::move(extremes));
    FRangeKey = key;
    FRangeKept = true;
    return FRange;
}

bool PlotView::DataRange(const View& view, Values& range) const {
    // Returns false when no shown series has a value in view; YRange turns that into 0 to 1, and
    // BlankReason into its message.
    const RobustRange shown = ShownRange(view);
    range = {shown.min, shown.max};
    return shown.any;
}

QString PlotView::RangeNote() const {
    // A fixed range whose min is not below its max is ignored in favour of the automatic one, so
    // the note applies then as well.
    const bool automatic = FSettings.yAutomatic || !(FSettings.yMin < FSettings.yMax);
    if (FRing.Count() == 0 || !automatic) {
        return {};
    }
    const RobustRange shown = ShownRange(CurrentView(PlotArea()));
    const QString farthest = QString::number(shown.farthest, 'g', 6);
    if (shown.beyond) {
        return QStringLiteral(
                   "values beyond what the plot can scale (+-1e300; the farthest %1) "
                   "are not drawn")
            .arg(farthest);
    }
    if (shown.outliers) {
        return QStringLiteral(
                   "values far beyond the rest (the farthest %1) are left out of the "
                   "automatic range; set a fixed range to see them")
            .arg(farthest);
    }
    return {};
}

PlotView::Values PlotView::YRange(const View& view) const {
    // A valid fixed range is used as it is, with no rounding.
    if (!FSettings.yAutomatic && FSettings.yMin < FSettings.yMax) {
        return {FSettings.yMin, FSettings.yMax};
    }
    Values range;
    if (!DataRange(view, range)) {
        return {0, 1};
    }
    // Out to round values, so the range (and with it the whole plot) changes
    // only when the values pass one, not with every new extreme.
    const double span = range.max - range.min;
    // For example, min 3.2 and max 47 give span 43.8 and step RoundStep(10.95) = 10, so the range
    // is 0 to 50. A flat 21.5 gives step RoundStep(5.375) = 5, so the range is 20 to 25.
    const double step = RoundStep(span > 0 ? span / 4 : std::max(std::abs(range.max) / 4, 1.0));
    double low = std::floor(range.min / step) * step;
    double high = std::ceil(range.max / step) * step;
    // A flat value that is already a multiple of the step, such as 20 with step 5, gives low equal
    // to high, so the range widens to 15 to 25; a flat 0 gives −1 to 1.
    if (!(high > low)) {
        low -= step;
        high += step;
    }
    return {low, high};
}

void PlotView::Measure() {
    // Text widths take a text layout each; they are asked for at every row.
    const QFontMetrics metrics = fontMetrics();
    // The left margin fits a Y tick label in its longest form as DrawAxes writes it: six
    // significant digits with a sign and an exponent.
    FLeftMargin = metrics.horizontalAdvance(QStringLiteral("-8.88888e-88")) + 2 * kPad;
    FTickLabelWidth = metrics.horizontalAdvance(QStringLiteral("8,888,888"));
    int names = 0;
    for (const QString& name : FNames) {
        names = std::max(names, std::min(metrics.horizontalAdvance(name), kMaxLegendText));
    }
    // With no names, the legend is only padding, and the plot area takes the freed width.
    FLegendWidth = FNames.isEmpty() ? kPad : names + kSwatch + 3 * kPad;
}

void PlotView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // Margins and legend width depend on the font, so they are measured again when it changes.
        Measure();
    }
    QWidget::changeEvent(event);
}

QRect PlotView::PlotArea() const {
    // The area keeps at least one pixel of width and height however small the widget is, and
    // leaves room below for the sample axis labels and room at the right for the legend.
    const int bottom = fontMetrics().height() + kPad;
    return QRect(QPoint(FLeftMargin, kPad),
                 QPoint(std::max(FLeftMargin + 1, width() - FLegendWidth - 1),
                        std::max(kPad + 1, height() - bottom - 1)));
}

QRect PlotView::LegendEntry(int series) const {
    if (series < 0 || series >= FNames.size()) {
        return {};
    }
    // Entries stack one text line plus 2 pixels apart. DrawLegend and mousePressEvent use the same
    // rectangles, so a click hits the entry as drawn.
    const int line = fontMetrics().height() + 2;
    const int left = PlotArea().right() + kPad;
    return QRect(left, kPad + series * line, width() - left, line);
}

double PlotView::XOf(const View& view, uint64_t row, const QRect& area) const {
    const double x =
        FSettings.xAxis == PlotSettings::XAxis::Time ? FRing.Time(row) : static_cast<double>(row);
    // Maps x0 to the area's left pixel and x1 to its right pixel.
    return area.left() + (x - view.x0) / (view.x1 - view.x0) * (area.width() - 1);
}

uint64_t PlotView::RowAt(const View& view, int x, const QRect& area) const {
    // The inverse of XOf. In time mode, the row from RowAtTime steps back one when that row is
    // nearer the time or when it is past the view's end.
    const double at = view.x0 + (x - area.left()) * (view.x1 - view.x0) / (area.width() - 1);
    uint64_t row = 0;
    if (FSettings.xAxis == PlotSettings::XAxis::Time) {
        row = FRing.RowAtTime(at);
        if (row > view.from &&
            (row == view.to || at - FRing.Time(row - 1) < FRing.Time(row) - at)) {
            --row;
        }
    } else {
        row = static_cast<uint64_t>(std::max(0.0, std::round(at)));
    }
    // Clamped into the view, so a position past either end picks the first or last row shown; the
    // view must not be empty.
    return std::clamp(row, view.from, view.to - 1);
}

void PlotView::DrawSeries(QPainter& painter, int series, const View& view, const QRect& area,
                          const Values& y, int first, int last) const {
    const double scale = (area.height() - 1) / (y.max - y.min);
    // A value far outside the range (an outlier left out of it) is drawn to
    // just beyond the area's edge: its pixel must fit an int.
    const auto yOf = [&](double value) {
        return std::clamp(area.bottom() - (value - y.min) * scale,
                          double(area.top() - area.height()),
                          double(area.bottom() + area.height()));
    };
    painter.setPen(QPen(SeriesColour(series), 1));
    QPolygonF line;
    const auto flush = [&] {
        // A run of one value has no segment to stroke, so it is drawn as a point to keep it
        // visible.
        if (line.size() == 1) {
            painter.drawPoint(line.front());
        } else if (line.size() > 1) {
            painter.drawPolyline(line);
        }
        line.clear();
    };

    if (!view.columns) {
        // Line mode draws one polyline per run of values, broken wherever a row has no value
        // (NaN).
        for (uint64_t row = view.from; row < view.to; ++row) {
            const double value = FRing.Value(series, row);
            if (std::isnan(value)) {
                flush();
            } else {
                line << QPointF(XOf(view, row, area), yOf(value));
            }
        }
        flush();
        return;
    }

    const int columns = area.width();
    first = std::clamp(first, 0, columns - 1);
    last = std::clamp(last, first, columns - 1);
    // There is one more edge than there are columns: column i takes the rows from edges[i] up to
    // edges[i+1].
    std::vector<uint64_t> edges(last - first + 2);
    const double perColumn = (view.x1 - view.x0) / (columns - 1);
    for (size_t i = 0; i < edges.size(); ++i) {
        const int c = first + static_cast<int>(i);
        const uint64_t row = view.rowsPerColumn > 0
                                 ? (view.firstColumn + c) * view.rowsPerColumn
                                 : FRing.RowAtTime(view.x0 + (c - 0.5) * perColumn);
        edges[i] = std::clamp(row, view.from, view.to);
    }
    // The area's outermost columns reach the view's ends, so rows that the computed edges leave
    // outside are still drawn.
    if (first == 0) {
        edges.front() = view.from;
    }
    if (last == columns - 1) {
        edges.back() = view.to;
    }
    const std::vector<SampleRing::Extent> extents = DecimateColumns(FRing, series, edges);
    // Each column is a vertical line over its values, stretched to touch the
    // column before, so the line stays joined; what a column shows depends
    // only on it and the one before, so a part repainted on its own matches.
    std::vector<QLine> strokes;
    strokes.reserve(extents.size());
    bool joined = false;
    int previousX = 0;
    int previousTop = 0;
    int previousBottom = 0;
    for (size_t i = 0; i < extents.size(); ++i) {
        const SampleRing::Extent& extent = extents[i];
        if (extent.Empty()) {
            // A column no row falls in (time between samples) is bridged; one
            // whose rows lack the series' value is a gap.
            joined = joined && edges[i] == edges[i + 1];
            continue;
        }
        int top = static_cast<int>(std::lround(yOf(extent.max)));
        int bottom = static_cast<int>(std::lround(yOf(extent.min)));
        const int x = area.left() + first + static_cast<int>(i);
        // When the drawn columns are apart (bridged), a line joins their midpoints. Adjacent
        // columns instead stretch this stroke over the previous span: previous 100 to 110 and this
        // 130 to 140 give a stroke from 110 to 140.
        if (joined && x - previousX > 1) {
            strokes.emplace_back(previousX, (previousTop + previousBottom) / 2, x,
                                 (top + bottom) / 2);
        } else if (joined) {
            top = std::min(top, previousBottom);
            bottom = std::max(bottom, previousTop);
        }
        strokes.emplace_back(x, top, x, bottom);
        previousX = x;
        // The unstretched extremes are kept for the next column, so stretching never accumulates
        // from column to column.
        previousTop = static_cast<int>(std::lround(yOf(extent.max)));
        previousBottom = static_cast<int>(std::lround(yOf(extent.min)));
        joined = true;
    }
    painter.drawLines(strokes.data(), static_cast<int>(strokes.size()));
}

void PlotView::DrawAxes(QPainter& painter, const View& view, const QRect& area, const Values& y,
                        const QRegion& dirty) const {
    const QFontMetrics metrics = fontMetrics();
    // Grid lines as one-pixel fills: a filled span costs far less per pixel
    // than a stroked line, and every frame draws them.
    const auto across = [&](int py) { painter.fillRect(area.left(), py, area.width(), 1, kGrid); };
    const auto down = [&](int px) { painter.fillRect(px, area.top(), 1, area.height(), kGrid); };
    across(area.top());
    across(area.bottom());
    down(area.left());
    down(area.right());
    // About one Y tick per three text lines of height, and at least 2.
    const int yCount = std::max(2, area.height() / (3 * metrics.height()));
    for (double tick : Ticks(y.min, y.max, yCount)) {
        const int py = static_cast<int>(
            std::lround(area.bottom() - (tick - y.min) / (y.max - y.min) * (area.height() - 1)));
        across(py);
        const QRect label(0, py - metrics.height() / 2, area.left() - kPad, metrics.height());
        // Labels cost a text layout each, so only those that cross the region being repainted are
        // drawn; grid lines are always drawn.
        if (dirty.intersects(label)) {
            painter.setPen(kAxisText);
            painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(tick, 'g', 6));
        }
    }
    const bool time = FSettings.xAxis == PlotSettings::XAxis::Time;
    // One x tick per two widths of a grouped label such as "8,888,888", so neighbouring labels do
    // not collide.
    const int xCount = std::max(2, area.width() / (FTickLabelWidth * 2));
    for (double tick : Ticks(view.x0, view.x1, xCount)) {
        const int px = static_cast<int>(
            std::lround(area.left() + (tick - view.x0) / (view.x1 - view.x0) * (area.width() - 1)));
        down(px);
        if (!dirty.intersects(QRect(0, area.bottom() + 1, width(), height() - area.bottom()))) {
            continue;
        }
        painter.setPen(kAxisText);
        const QString text =
            time ? QString::number(tick, 'g', 6) + QStringLiteral(" s")
                 : QString::fromStdString(GroupedNumber(static_cast<uint64_t>(tick)));
        const int textWidth = metrics.horizontalAdvance(text);
        painter.drawText(px - textWidth / 2, area.bottom() + kPad / 2 + metrics.ascent(), text);
    }
}

void PlotView::DrawLegend(QPainter& painter) const {
    const QFontMetrics metrics = fontMetrics();
    for (int series = 0; series < FNames.size(); ++series) {
        const QRect entry = LegendEntry(series);
        const bool hidden = Hidden(series);
        const QColor colour = hidden ? kHiddenText : SeriesColour(series);
        const int mid = entry.center().y();
        painter.setPen(QPen(colour, 2));
        // A hidden series shows a hollow box in a dim colour in place of its line swatch.
        if (hidden) {
            painter.drawRect(entry.left(), mid - 2, kSwatch, 4);
        } else {
            painter.drawLine(entry.left(), mid, entry.left() + kSwatch, mid);
        }
        painter.setPen(colour);
        const QString text = metrics.elidedText(FNames[series], Qt::ElideRight, kMaxLegendText);
        painter.drawText(entry.adjusted(kSwatch + kPad, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
    }
}

QString PlotView::Readout() const {
    const QRect area = PlotArea();
    const View view = CurrentView(area);
    // Shown only while paused, with rows in view and the mouse inside the area; leaveEvent moves
    // the mouse to (-1, -1) to end it.
    if (!FPaused || view.to == view.from || !area.contains(FMouse)) {
        return {};
    }
    const uint64_t row = RowAt(view, FMouse.x(), area);
    QString text = QStringLiteral("sample %1, %2 s")
                       .arg(QString::fromStdString(GroupedNumber(row)))
                       .arg(FRing.Time(row), 0, 'f', 3);
    for (int series = 0; series < FRing.SeriesCount(); ++series) {
        if (!Hidden(series)) {
            // A series with no name yet gets an empty label.
            const QString name = series < FNames.size() ? FNames[series] : QString();
            text += QStringLiteral("\n%1: %2").arg(name, ValueText(FRing.Value(series, row)));
        }
    }
    return text;
}

void PlotView::DrawReadout(QPainter& painter, const View& view, const QRect& area) const {
    const QString text = Readout();
    if (text.isEmpty()) {
        return;
    }
    // The cursor line snaps to the chosen row's x rather than following the mouse exactly.
    const int x = static_cast<int>(std::lround(XOf(view, RowAt(view, FMouse.x(), area), area)));
    painter.setPen(kAxisText);
    painter.drawLine(x, area.top(), x, area.bottom());
    const QRect bounds =
        painter.fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, text);
    QRect box = bounds.adjusted(0, 0, 2 * kPad, 2 * kPad);
    // Beside the cursor line, on the side with room.
    box.moveTopLeft(QPoint(x + kPad, area.top() + kPad));
    // Flips to the left of the line when it would pass the area's right edge.
    if (box.right() > area.right()) {
        box.moveRight(x - kPad);
    }
    painter.fillRect(box, QColor(0, 0, 64));
    painter.setPen(kGrid);
    painter.drawRect(box);
    painter.setPen(kAxisText);
    painter.drawText(box.adjusted(kPad, kPad, -kPad, -kPad), Qt::AlignLeft, text);
}

QString PlotView::BlankReason() const {
    // An empty ring gets no reason here; the page's status already says that nothing was plotted.
    if (FRing.Count() == 0) {
        return {};
    }
    const View view = CurrentView(PlotArea());
    if (view.to == view.from) {
        return QStringLiteral(
            "the rows shown when paused are no longer kept; resume to see the "
            "newest");
    }
    bool anyShown = false;
    for (int series = 0; series < FRing.SeriesCount(); ++series) {
        anyShown = anyShown || !Hidden(series);
    }
    // With MaxSeries names, new labels cannot add series, so only showing a hidden series or Clear
    // brings values back into view.
    if (!anyShown && FNames.size() >= LineParser::MaxSeries) {
        return QStringLiteral(
                   "the legend is full (%1 series, the most it holds) and every series in it is "
                   "hidden; click a name in the legend to show it, or Clear to start afresh")
            .arg(LineParser::MaxSeries);
    }
    if (!anyShown) {
        return QStringLiteral("every series is hidden; click a name in the legend to show it");
    }
    Values range;
    if (!DataRange(view, range)) {
        return QStringLiteral("the shown series have no values in the samples in view");
    }
    // Compares the extremes of the shown series: a data range that overlaps the fixed range at all
    // is not reported.
    if (!FSettings.yAutomatic && FSettings.yMin < FSettings.yMax &&
        (range.max < FSettings.yMin || range.min > FSettings.yMax)) {
        return QStringLiteral("every value in view (%1 to %2) is outside the fixed range %3 to %4")
            .arg(range.min)
            .arg(range.max)
            .arg(FSettings.yMin)
            .arg(FSettings.yMax);
    }
    return {};
}

void PlotView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(rect(), PlotBackground());
    const QRect area = PlotArea();
    const View view = CurrentView(area);
    const Values y = YRange(view);
    // A partial paint matches the rest of the widget only when the area, the Y range and the x
    // range equal those of the last recorded frame.
    const bool sameFrame = FPainted && area == FPaintedArea && y.min == FPaintedY.min &&
                           y.max == FPaintedY.max && view.x0 == FPaintedView.x0 &&
                           view.x1 == FPaintedView.x1;
    // A paint that covers the whole widget, or that matches the last frame, becomes the recorded
    // frame that RowsAdded compares against.
    if (event->rect().contains(rect()) || sameFrame) {
        FPainted = true;
        FPaintedView = view;
        FPaintedY = y;
        FPaintedArea = area;
    } else {
        update();  // this part alone would not match the rest
    }
    DrawAxes(painter, view, area, y, event->region());
    if (view.to > view.from && area.width() > 1) {
        painter.setClipRect(area, Qt::IntersectClip);
        // Columns are drawn for each part asked for on its own (the newest
        // columns and the first one are far apart); a line point to point
        // once.
        const QRegion parts = view.columns ? event->region() : QRegion(event->rect());
        for (const QRect& part : parts) {
            if (!part.intersects(area)) {
                continue;  // the sample axis below, after the columns moved on
            }
            // One column of margin on each side, so the strokes joining into and out of the part
            // are redrawn whole.
            const int first = part.left() - area.left() - 1;
            const int last = part.right() - area.left() + 1;
            for (int series = 0; series < FRing.SeriesCount(); ++series) {
                if (!Hidden(series)) {
                    DrawSeries(painter, series, view, area, y, first, last);
                }
            }
        }
        painter.setClipping(false);
    }
    // The legend is drawn only when the region reaches the right of the area.
    if (event->region().intersects(QRect(area.right() + 1, 0, width(), height()))) {
        DrawLegend(painter);
    }
    if (FPaused) {
        DrawReadout(painter, view, area);
    }
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    FMouse = event->position().toPoint();
    // Mouse moves repaint only while paused, when the readout follows them.
    if (FPaused) {
        update();
    }
}

void PlotView::leaveEvent(QEvent*) {
    FMouse = QPoint(-1, -1);
    if (FPaused) {
        update();
    }
}

void PlotView::mousePressEvent(QMouseEvent* event) {
    // A left click on a legend entry toggles that name in the hidden set and tells the page
    // through OnHiddenChanged; any other click goes on to QWidget.
    for (int series = 0; series < FNames.size(); ++series) {
        if (event->button() == Qt::LeftButton &&
            LegendEntry(series).contains(event->position().toPoint())) {
            if (Hidden(series)) {
                FSettings.hidden.removeAll(FNames[series]);
            } else {
                FSettings.hidden << FNames[series];
            }
            update();
            if (OnHiddenChanged) {
                OnHiddenChanged();
            }
            return;
        }
    }
    QWidget::mousePressEvent(event);
}
