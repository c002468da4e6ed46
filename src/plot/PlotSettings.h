#pragma once

#include <QStringList>

class TCustomIniFile;

// What the plot page remembers between sessions.
struct PlotSettings {
    enum class XAxis { Samples, Time };

    QStringList hidden;  // names of the series the legend hides
    XAxis xAxis = XAxis::Samples;
    int window = 1000;  // the last N samples shown, 2..1,000,000; 0 for all
    bool yAutomatic = true;
    double yMin = 0;  // the fixed range, used when yAutomatic is false
    double yMax = 100;

    bool operator==(const PlotSettings&) const = default;
};

// Section [Plot]: Hidden (names joined by ','), XAxis ("Samples" or "Time"),
// Window, YAutomatic, YMin, YMax. A missing or unreadable key gives the
// default above; a window outside its range is brought within it.
PlotSettings ReadPlotSettings(const TCustomIniFile& ini);
// Raises what the ini file raises on a failed write.
void WritePlotSettings(TCustomIniFile& ini, const PlotSettings& settings);
