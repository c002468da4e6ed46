#include "plot/PlotView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "plot/Decimation.h"
#include "plot/GroupedNumber.h"
#include "plot/SampleRing.h"
#include "plot/SeriesColours.h"

namespace {

const QColor kGrid(40, 40, 160);
const QColor kAxisText(200, 200, 200);
const QColor kHiddenText(120, 120, 170);
constexpr int kPad = 6;
constexpr int kSwatch = 14;
constexpr int kMaxLegendText = 160;

// Round steps (1, 2 or 5 times a power of ten) from lo to hi, about count of them.
std::vector<double> Ticks(double lo, double hi, int count) {
    std::vector<double> ticks;
    const double span = hi - lo;
    if (!(span > 0) || count < 1) {
        return ticks;
    }
    const double raw = span / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    const double step = (norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10) * magnitude;
    for (double tick = std::ceil(lo / step) * step; tick <= hi + step * 1e-9; tick += step) {
        ticks.push_back(std::abs(tick) < step * 1e-9 ? 0.0 : tick);
        if (ticks.size() > 100) {
            break;
        }
    }
    return ticks;
}

QString ValueText(double value) {
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'g', 10);
}

}  // namespace

PlotView::PlotView(const SampleRing& ring, QWidget* parent) : QWidget(parent), FRing(ring) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 120);
}

void PlotView::SetNames(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names) {
        list << QString::fromStdString(name);
    }
    if (list != FNames) {
        FNames = list;
        update();
    }
}

void PlotView::SetSettings(const PlotSettings& settings) {
    FSettings = settings;
    update();
}

void PlotView::SetPaused(bool paused) {
    FPaused = paused;
    FFrozenEnd = FRing.End();
    update();
}

bool PlotView::Hidden(int series) const {
    return series < FNames.size() && FSettings.hidden.contains(FNames[series]);
}

PlotView::View PlotView::CurrentView() const {
    View view;
    const uint64_t begin = FRing.Begin();
    const uint64_t end = std::max(begin, FPaused ? std::min(FFrozenEnd, FRing.End()) : FRing.End());
    const auto window = static_cast<uint64_t>(FSettings.window);
    view.from = window > 0 && end - begin > window ? end - window : begin;
    view.to = end;
    if (FSettings.xAxis == PlotSettings::XAxis::Time) {
        if (view.to > view.from) {
            view.x0 = FRing.Time(view.from);
            view.x1 = FRing.Time(view.to - 1);
        }
        if (!(view.x1 > view.x0)) {
            view.x1 = view.x0 + 1e-3;
        }
    } else {
        const uint64_t span = window > 0 ? window - 1 : view.to - view.from - 1;
        view.x0 = static_cast<double>(view.from);
        view.x1 = view.x0 + static_cast<double>(std::max<uint64_t>(span, 1));
    }
    return view;
}

bool PlotView::DataRange(const View& view, Values& range) const {
    bool any = false;
    range = {0, 0};
    for (int series = 0; series < FRing.SeriesCount(); ++series) {
        if (Hidden(series)) {
            continue;
        }
        const SampleRing::Extent extent = FRing.ExtentOf(series, view.from, view.to);
        if (extent.Empty()) {
            continue;
        }
        range = any ? Values{std::min(range.min, extent.min), std::max(range.max, extent.max)}
                    : Values{extent.min, extent.max};
        any = true;
    }
    return any;
}

PlotView::Values PlotView::YRange(const View& view) const {
    if (!FSettings.yAutomatic && FSettings.yMin < FSettings.yMax) {
        return {FSettings.yMin, FSettings.yMax};
    }
    Values range;
    if (!DataRange(view, range)) {
        return {0, 1};
    }
    const double span = range.max - range.min;
    const double pad = span > 0 ? span * 0.05 : std::max(std::abs(range.max) * 0.05, 0.5);
    return {range.min - pad, range.max + pad};
}

int PlotView::LegendWidth() const {
    int width = 0;
    for (const QString& name : FNames) {
        width = std::max(width, std::min(fontMetrics().horizontalAdvance(name), kMaxLegendText));
    }
    return FNames.isEmpty() ? kPad : width + kSwatch + 3 * kPad;
}

QRect PlotView::PlotArea() const {
    const QFontMetrics metrics = fontMetrics();
    const int left = metrics.horizontalAdvance(QStringLiteral("-8.88888e-88")) + 2 * kPad;
    const int bottom = metrics.height() + kPad;
    return QRect(QPoint(left, kPad), QPoint(std::max(left + 1, width() - LegendWidth() - 1),
                                            std::max(kPad + 1, height() - bottom - 1)));
}

QRect PlotView::LegendEntry(int series) const {
    if (series < 0 || series >= FNames.size()) {
        return {};
    }
    const int line = fontMetrics().height() + 2;
    const int left = PlotArea().right() + kPad;
    return QRect(left, kPad + series * line, width() - left, line);
}

double PlotView::XOf(const View& view, uint64_t row, const QRect& area) const {
    const double x =
        FSettings.xAxis == PlotSettings::XAxis::Time ? FRing.Time(row) : static_cast<double>(row);
    return area.left() + (x - view.x0) / (view.x1 - view.x0) * (area.width() - 1);
}

uint64_t PlotView::RowAt(const View& view, int x, const QRect& area) const {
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
    return std::clamp(row, view.from, view.to - 1);
}

void PlotView::DrawSeries(QPainter& painter, int series, const View& view, const QRect& area,
                          const Values& y) const {
    const double scale = (area.height() - 1) / (y.max - y.min);
    const auto yOf = [&](double value) { return area.bottom() - (value - y.min) * scale; };
    painter.setPen(QPen(SeriesColour(series), 1));
    QPolygonF line;
    const auto flush = [&] {
        if (line.size() == 1) {
            painter.drawPoint(line.front());
        } else if (line.size() > 1) {
            painter.drawPolyline(line);
        }
        line.clear();
    };

    const int columns = area.width();
    if (view.to - view.from <= static_cast<uint64_t>(2 * columns)) {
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

    std::vector<uint64_t> edges(columns + 1);
    const double perColumn = (view.x1 - view.x0) / (columns - 1);
    for (int c = 0; c <= columns; ++c) {
        const double at = view.x0 + (c - 0.5) * perColumn;
        const uint64_t row = FSettings.xAxis == PlotSettings::XAxis::Time
                                 ? FRing.RowAtTime(at)
                                 : static_cast<uint64_t>(std::max(0.0, std::ceil(at)));
        edges[c] = std::clamp(row, view.from, view.to);
    }
    edges.front() = view.from;
    edges.back() = view.to;
    const std::vector<SampleRing::Extent> extents = DecimateColumns(FRing, series, edges);
    for (int c = 0; c < columns; ++c) {
        const SampleRing::Extent& extent = extents[c];
        if (extent.Empty()) {
            // A column no row falls in (time between samples) is bridged; one
            // whose rows lack the series' value is a gap.
            if (edges[c] != edges[c + 1]) {
                flush();
            }
            continue;
        }
        const double x = area.left() + c;
        const double low = yOf(extent.min);
        const double high = yOf(extent.max);
        // Enter the column at the end nearer the line so far.
        const bool lowFirst =
            line.isEmpty() || std::abs(line.back().y() - low) <= std::abs(line.back().y() - high);
        line << QPointF(x, lowFirst ? low : high) << QPointF(x, lowFirst ? high : low);
    }
    flush();
}

void PlotView::DrawAxes(QPainter& painter, const View& view, const QRect& area,
                        const Values& y) const {
    const QFontMetrics metrics = fontMetrics();
    painter.setPen(kGrid);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    const int yCount = std::max(2, area.height() / (3 * metrics.height()));
    for (double tick : Ticks(y.min, y.max, yCount)) {
        const int py = static_cast<int>(
            std::lround(area.bottom() - (tick - y.min) / (y.max - y.min) * (area.height() - 1)));
        painter.setPen(kGrid);
        painter.drawLine(area.left(), py, area.right(), py);
        painter.setPen(kAxisText);
        const QString text = QString::number(tick, 'g', 6);
        painter.drawText(QRect(0, py - metrics.height() / 2, area.left() - kPad, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, text);
    }
    const bool time = FSettings.xAxis == PlotSettings::XAxis::Time;
    const int xCount =
        std::max(2, area.width() / (metrics.horizontalAdvance(QStringLiteral("8,888,888")) * 2));
    for (double tick : Ticks(view.x0, view.x1, xCount)) {
        const int px = static_cast<int>(
            std::lround(area.left() + (tick - view.x0) / (view.x1 - view.x0) * (area.width() - 1)));
        painter.setPen(kGrid);
        painter.drawLine(px, area.top(), px, area.bottom());
        painter.setPen(kAxisText);
        const QString text =
            time ? QString::number(tick, 'g', 6) + QStringLiteral(" s")
                 : QString::fromStdString(GroupedNumber(static_cast<uint64_t>(tick)));
        const int width = metrics.horizontalAdvance(text);
        painter.drawText(px - width / 2, area.bottom() + kPad / 2 + metrics.ascent(), text);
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
    const View view = CurrentView();
    const QRect area = PlotArea();
    if (!FPaused || view.to == view.from || !area.contains(FMouse)) {
        return {};
    }
    const uint64_t row = RowAt(view, FMouse.x(), area);
    QString text = QStringLiteral("sample %1, %2 s")
                       .arg(QString::fromStdString(GroupedNumber(row)))
                       .arg(FRing.Time(row), 0, 'f', 3);
    for (int series = 0; series < FRing.SeriesCount(); ++series) {
        if (!Hidden(series)) {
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
    const int x = static_cast<int>(std::lround(XOf(view, RowAt(view, FMouse.x(), area), area)));
    painter.setPen(kAxisText);
    painter.drawLine(x, area.top(), x, area.bottom());
    const QRect bounds =
        painter.fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, text);
    QRect box = bounds.adjusted(0, 0, 2 * kPad, 2 * kPad);
    // Beside the cursor line, on the side with room.
    box.moveTopLeft(QPoint(x + kPad, area.top() + kPad));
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
    if (FRing.Count() == 0) {
        return {};
    }
    const View view = CurrentView();
    if (view.to == view.from) {
        return QStringLiteral(
            "the rows shown when paused are no longer kept; resume to see the "
            "newest");
    }
    bool anyShown = false;
    for (int series = 0; series < FRing.SeriesCount(); ++series) {
        anyShown = anyShown || !Hidden(series);
    }
    if (!anyShown) {
        return QStringLiteral("every series is hidden; click a name in the legend to show it");
    }
    Values range;
    if (!DataRange(view, range)) {
        return QStringLiteral("the shown series have no values in the samples in view");
    }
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

void PlotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), PlotBackground());
    const View view = CurrentView();
    const QRect area = PlotArea();
    const Values y = YRange(view);
    DrawAxes(painter, view, area, y);
    if (view.to > view.from && area.width() > 1) {
        painter.setClipRect(area);
        for (int series = 0; series < FRing.SeriesCount(); ++series) {
            if (!Hidden(series)) {
                DrawSeries(painter, series, view, area, y);
            }
        }
        painter.setClipping(false);
    }
    DrawLegend(painter);
    if (FPaused) {
        DrawReadout(painter, view, area);
    }
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    FMouse = event->position().toPoint();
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
