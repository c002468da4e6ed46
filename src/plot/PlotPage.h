#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plot/LineParser.h"
#include "plot/PlotSettings.h"
#include "plot/SampleRing.h"

class FramePacer;
class PlotView;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The plot page: plots the numbers in the lines a device prints (the format
// is LineParser's), with its controls above the plot and a status line below
// that always says what was received and, when the plot is blank, why.
//
// Receive() takes the received bytes in order; the page keeps every row in a
// bounded SampleRing (times are seconds since the first row after the last
// Clear) and repaints the plot at most once a frame through the window's
// FramePacer, and only while the page is visible. Pause freezes the plot
// while rows are still kept; Clear drops them, frees their memory and
// forgets the series and their names, so what comes next starts afresh (the
// window clears the page whenever "Try Port Open" opens a port).
// Export CSV writes every kept row; Export PNG saves the plot as shown. Both
// ask for the file through Dialogs; a file that cannot be written raises
// EFileError naming it, which the handler's caller shows.
//
// Every call must come from the user-interface thread.
class PlotPage : public QWidget {
  public:
    explicit PlotPage(QWidget* parent = nullptr);

    // The window's pacer, told about work on every Receive that adds rows;
    // nullptr (the default) for none.
    void SetPacer(FramePacer* pacer) { FPacer = pacer; }

    void Receive(std::span<const uint8_t> bytes);

    PlotSettings Settings() const;
    void SetSettings(const PlotSettings& settings);

    // What the status line says (it is refreshed a few times a second).
    QString StatusText() const;

    const SampleRing& Ring() const { return FRing; }
    const LineParser& Parser() const { return FParser; }

    void Clear();
    void ExportCsv();
    void ExportPng();

    // --- Controls, by name, for the window and the tests ---------------------
    QPushButton* PauseButton;  // checkable: "Pause" / "Resume"
    QPushButton* ClearButton;
    QPushButton* ExportCsvButton;
    QPushButton* ExportPngButton;
    QComboBox* XAxisBox;  // "Sample number", "Time since start"
    QSpinBox* WindowBox;  // the last N samples
    QCheckBox* AllBox;    // all kept samples instead
    QCheckBox* YAutomaticBox;
    QDoubleSpinBox* YMinBox;
    QDoubleSpinBox* YMaxBox;
    PlotView* View;
    QLabel* StatusLabel;

  private:
    void ControlsChanged();
    void PauseChanged();
    void ShowStatus();

    LineParser FParser;
    SampleRing FRing;
    std::vector<std::string> FNames;  // as last given to the view
    uint64_t FBytes = 0;              // received since the last Clear
    QElapsedTimer FClock;             // since the first row after the last Clear
    FramePacer* FPacer = nullptr;
    QTimer FStatusTimer;
};
