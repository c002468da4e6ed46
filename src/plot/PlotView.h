#pragma once

#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plot/PlotSettings.h"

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
// The view only reads the ring, and only while painting or answering a call;
// whoever changes the ring calls update() (or SetPaused) afterwards.
class PlotView : public QWidget {
  public:
    explicit PlotView(const SampleRing& ring, QWidget* parent = nullptr);

    // The series' names, index = series; those named in the settings' hidden
    // list are not drawn.
    void SetNames(const std::vector<std::string>& names);
    void SetSettings(const PlotSettings& settings);
    const PlotSettings& Settings() const { return FSettings; }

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

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    // The rows in view and the axis they are laid along (row numbers, or
    // seconds in time mode).
    struct View {
        uint64_t from = 0;
        uint64_t to = 0;
        double x0 = 0;
        double x1 = 1;
    };
    struct Values {
        double min;
        double max;
    };

    View CurrentView() const;
    bool Hidden(int series) const;
    // The value range of the shown series in view; false when there is none.
    bool DataRange(const View& view, Values& range) const;
    Values YRange(const View& view) const;
    int LegendWidth() const;
    int LeftMargin(const Values& y) const;
    double XOf(const View& view, uint64_t row, const QRect& area) const;
    // The row nearest to the pixel column x; view must hold a row.
    uint64_t RowAt(const View& view, int x, const QRect& area) const;
    void DrawSeries(QPainter& painter, int series, const View& view, const QRect& area,
                    const Values& y) const;
    void DrawAxes(QPainter& painter, const View& view, const QRect& area, const Values& y) const;
    void DrawLegend(QPainter& painter) const;
    void DrawReadout(QPainter& painter, const View& view, const QRect& area) const;

    const SampleRing& FRing;
    QStringList FNames;
    PlotSettings FSettings;
    bool FPaused = false;
    uint64_t FFrozenEnd = 0;
    QPoint FMouse{-1, -1};
};
