#pragma once

#include <QFrame>

#include "app/LineSequence.h"
#include "app/ModemLineWatch.h"
#include "serial/CommApi.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TComm;

// A strip that shows and drives the modem lines of a port: CTS, DSR, DCD and
// RI lit or dark as they change, DTR and RTS as toggles, the line's error
// counts since the port opened, and a menu of timed commands (pulses, the
// reset into the bootloader, a break) with "Raise DTR and RTS at Open".
//
// It takes over the port's OnOpenChange and OnModemChange handlers; a change
// reported on the port's line thread is shown on the user-interface thread.
// The port must be closed (or destroyed) before the strip is destroyed.
//
// What a port cannot do is greyed, never shown as "off": a device without
// modem lines (a pseudo-terminal, a raw TCP connection) greys the lines, the
// toggles and the counts, each with a tooltip saying why; with RTS/CTS
// handshake the RTS toggle and the commands that need RTS are greyed too.
// A command the device refuses is shown by Application::HandleException.
class ModemLinesStrip : public QFrame {
  public:
    explicit ModemLinesStrip(TComm* comm, QWidget* parent = nullptr);

    QLabel* Cts;
    QLabel* Dsr;
    QLabel* Dcd;
    QLabel* Ri;
    QToolButton* DtrButton;
    QToolButton* RtsButton;
    QToolButton* MenuButton;  // "Lines", opens LinesMenu
    QLabel* Counts;           // "No line errors", "Frame errors: 12 ..."
    QMenu* LinesMenu;
    QAction* PulseDtr1;
    QAction* PulseRts1;
    QAction* ResetBoot1;    // "Reset into Bootloader"
    QAction* SendBreak1;    // Ctrl+Shift+B
    QAction* RaiseAtOpen1;  // checkable; the port's RaiseLinesAtOpen
    LineSequence* Sequence;
    // The holds of the timed commands; the settings file keeps them.
    LineTimings Timings;

    // On the user-interface thread: what the port's line watcher read.
    void ShowReading(const ModemReading& reading);
    // Reads the counts again and shows what changed since the port opened.
    void RefreshCounts();

  private:
    void PortOpenedOrClosed();
    void ShowLines();
    void ShowOutputs();
    void Play(std::vector<LineStep> steps);
    void Toggle(DWORD setFunction, DWORD clearFunction, bool on);
    bool RtsHeldByHandshake() const;

    TComm* comm_;
    QTimer* countTimer_;
    bool open_ = false;
    ModemReading reading_;
    LineCounts baseline_;
    bool countsKnown_ = false;
    DWORD countsError_ = ERROR_INVALID_HANDLE;
};
