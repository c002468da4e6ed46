#pragma once

#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plot/PlotSettings.h"
#include "plot/RobustRange.h"

class SampleRing;

// Draws the rows of a SampleRing as one line per series on the console's
// navy, with value and sample (or time) axes and a legend on the right whose
// entries hide and show a series when clicked.
//
// The rows shown are the last Window of them (or all), ending at the newest
// row, or, while paused, at the newest row when the pause began; the ring
// keeps filling meanwhile. Whatever the number of rows shown, each series
// costs a bounded amount of work per pixel column: when rows outnumber twice
// the columns, each column is drawn as the full span of its rows' values, so
// no extreme is lost; fewer rows are drawn point to point. Paused, the values
// of the row under the mouse are shown over the plot.
//
// Along sample numbers, such columns hold fixed runs of rows (the window over
// the columns, rounded up, so the first column may show a few rows more than
// the window): new rows then change only the newest columns, RowsAdded
// repaints only those (and the first), and when the columns move on it
// scrolls what is drawn. The automatic value range is widened to round
// values, so it seldom changes; only then, or on a change of size or
// settings, is the whole plot repainted. So the cost of a frame does not grow
// with the window. Point to point, and along time, every frame is a whole
// one (point to point there are at most twice as many rows as columns).
//
// The view only reads the ring, and only while painting or answering a call;
// whoever appends rows calls RowsAdded afterwards, and whoever changes the
// ring otherwise calls update() (or SetPaused).
class PlotView : public QWidget {
  public:
    explicit PlotView(const SampleRing& ring, QWidget* parent = nullptr);

    // The series' names, index = series; those named in the settings' hidden
    // list are not drawn.
    void SetNames(const std::vector<std::string>& names);
    void SetSettings(const PlotSettings& settings);
    const PlotSettings& Settings() const { return FSettings; }

    // Asks for the repaint that rows appended since the last paint need.
    void RowsAdded();

    // Freezes the rows shown at the ring's current end, or lets them follow
    // the ring again.
    void SetPaused(bool paused);
    bool Paused() const { return FPaused; }

    // Called after a legend click has hidden or shown a series.
    std::function<void()> OnHiddenChanged;

    // Where the lines are drawn, and where series' legend entry is (empty
    // when the series has none).
    QRect PlotArea() const;
    QRect LegendEntry(int series) const;

    // The text shown for the row under the mouse while paused; empty when
    // none is shown.
    QString Readout() const;
    // Why the rows in view draw nothing (every series hidden, no values of
    // the shown series, none within the fixed value range); empty when
    // something is drawn or when the ring holds no row at all.
    QString BlankReason() const;
    // What the automatic value range leaves out (RobustRange): values beyond
    // what the plot can scale, or extreme outliers; empty when nothing.
    QString RangeNote() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The rows in view and the axis they are laid along (row numbers, or
    // seconds in time mode).
    struct View {
        uint64_t from = 0;
        uint64_t to = 0;
        double x0 = 0;         // at the plot area's first pixel column
        double x1 = 1;         // at its last
        bool columns = false;  // drawn as column spans rather than point to point
        // Along sample numbers, with columns: pixel column i holds the rows
        // [(firstColumn + i) * rowsPerColumn, ...+ rowsPerColumn).
        uint64_t rowsPerColumn = 0;
        uint64_t firstColumn = 0;
    };
    struct Values {
        double min;
        double max;
    };

    View CurrentView(const QRect& area) const;
    bool Hidden(int series) const;
    // The automatic value range of the shown series in view and what it
    // leaves out; the last one is kept, since a frame asks for it more than
    // once (SetPaused, which a Clear of the ring is followed by, forgets it).
    RobustRange ShownRange(const View& view) const;
    struct RangeKey {
        uint64_t begin = 0;
        uint64_t end = 0;
        uint64_t from = 0;
        uint64_t to = 0;
        int series = 0;
        QStringList names;
        QStringList hidden;
        bool operator==(const RangeKey&) const = default;
    };
    mutable RangeKey FRangeKey;
    mutable RobustRange FRange;
    mutable bool FRangeKept = false;
    // That range; false when there is none.
    bool DataRange(const View& view, Values& range) const;
    Values YRange(const View& view) const;
    // Measures the texts the layout depends on.
    void Measure();
    double XOf(const View& view, uint64_t row, const QRect& area) const;
    // The row nearest to the pixel column x; view must hold a row.
    uint64_t RowAt(const View& view, int x, const QRect& area) const;
    // Draws pixel columns first..last (and point to point, all of it).
    void DrawSeries(QPainter& painter, int series, const View& view, const QRect& area,
                    const Values& y, int first, int last) const;
    // Texts outside dirty are left out: they take longer than the lines.
    void DrawAxes(QPainter& painter, const View& view, const QRect& area, const Values& y,
                  const QRegion& dirty) const;
    void DrawLegend(QPainter& painter) const;
    void DrawReadout(QPainter& painter, const View& view, const QRect& area) const;

    const SampleRing& FRing;
    QStringList FNames;
    PlotSettings FSettings;
    bool FPaused = false;
    uint64_t FFrozenEnd = 0;
    QPoint FMouse{-1, -1};
    int FLeftMargin = 0;
    int FLegendWidth = 0;
    int FTickLabelWidth = 1;
    // What the last whole paint (or a part consistent with it) drew.
    bool FPainted = false;
    View FPaintedView;
    Values FPaintedY{0, 0};
    QRect FPaintedArea;
};
