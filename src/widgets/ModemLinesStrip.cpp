/*
 * Shows one TComm port's modem input lines, lets the user drive DTR and RTS, plays timed line
 * sequences from a menu, and shows line error counts. OnOpenChange resets the strip at each open
 * or close. Modem changes are posted through the event queue to ShowReading, which repaints the
 * inputs and then lets ShowOutputs enable the outputs and commands from the same reading and the
 * flow control. Error counts are taken as a baseline at open and read every 250 ms after, shown as
 * differences from it; a failed read stops the polling until the port opens or closes again.
 */
#include "widgets/ModemLinesStrip.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <exception>

#include "app/Application.h"
#include "app/Comm.h"
#include "app/EventHandler.h"

namespace {

// How often the error counts are read while a port is open; the kernel keeps
// them and tells no change, and a person reads them at this pace anyway.
constexpr int kCountsIntervalMs = 250;

// These are the lit, dark and unavailable looks of an input indicator, and ShowLines picks one per
// reading. The toggle buttons' own sheet uses the same green when checked and the same dashed grey
// when disabled.
constexpr const char* kLitStyle =
    "QLabel { background: #2e7d32; color: white; border: 1px solid #1b5e20; padding: 0 3px; }";
constexpr const char* kDarkStyle =
    "QLabel { background: #e0e0e0; color: #424242; border: 1px solid #9e9e9e; padding: 0 3px; }";
constexpr const char* kUnavailableStyle =
    "QLabel { background: transparent; color: #9e9e9e; border: 1px dashed #bdbdbd; padding: 0 "
    "3px; }";

// Gives the tooltip text that says why lines or counts cannot be shown, from the error a reading
// or count read left. Any unlisted code is shown by its number.
QString NoLinesReason(DWORD error) {
    switch (error) {
        case ERROR_NOT_SUPPORTED:
            return QStringLiteral(
                "Unavailable: this port has no modem lines (a pseudo-terminal or a raw TCP "
                "connection cannot carry them)");
        case ERROR_NOT_READY:
            return QStringLiteral("Unavailable: the server has not reported the modem lines yet");
        case ERROR_INVALID_HANDLE:
            return QStringLiteral("Unavailable: no port is open");
        case ERROR_DEVICE_NOT_CONNECTED:
            return QStringLiteral("Unavailable: the device was disconnected");
        default:
            return QStringLiteral("Unavailable: the device could not report its lines (error %1)")
                .arg(static_cast<int32_t>(error));
    }
}

// A command of the menu, enabled or greyed; its tooltip says what it does
// and, when greyed, why.
void Offer(QAction* action, bool enabled, const QString& what, const QString& whyNot) {
    action->setEnabled(enabled);
    action->setToolTip(enabled ? what : what + QStringLiteral("\nGreyed: ") + whyNot);
}

// The long name is kept in the "meaning" property, which ShowLines reads back for the tooltip. The
// accessible description stays fixed, while ShowLines sets a state-bearing accessible name.
QLabel* Indicator(const QString& name, const QString& meaning, QWidget* parent) {
    auto* label = new QLabel(name, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("meaning", meaning);
    label->setAccessibleDescription(QStringLiteral("ModemLine ") + name);
    return label;
}

// A checkable button flips its checked state before clicked fires, so the handlers below read the
// level asked for.
QToolButton* ToggleButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(name);
    button->setCheckable(true);
    button->setAutoRaise(false);
    // Raised shows as a lit input does.
    button->setStyleSheet(QStringLiteral(
        "QToolButton { padding: 0 4px; }"
        "QToolButton:checked { background: #2e7d32; color: white; border: 1px solid #1b5e20; }"
        "QToolButton:disabled { background: transparent; color: #9e9e9e; border: 1px dashed "
        "#bdbdbd; }"));
    button->setAccessibleDescription(QStringLiteral("ModemLine ") + name);
    return button;
}

}  // namespace

// Builds and lays out the widgets and wires them. It then sets the port's OnOpenChange and
// OnModemChange, replacing whatever they held.
ModemLinesStrip::ModemLinesStrip(TComm* comm, QWidget* parent) : QFrame(parent), comm_(comm) {
    setFrameShape(QFrame::NoFrame);
    Cts = Indicator(QStringLiteral("CTS"), QStringLiteral("Clear To Send"), this);
    Dsr = Indicator(QStringLiteral("DSR"), QStringLiteral("Data Set Ready"), this);
    Dcd = Indicator(QStringLiteral("DCD"), QStringLiteral("Data Carrier Detect"), this);
    Ri = Indicator(QStringLiteral("RI"), QStringLiteral("Ring Indicator"), this);
    DtrButton = ToggleButton(QStringLiteral("DTR"), this);
    RtsButton = ToggleButton(QStringLiteral("RTS"), this);
    Counts = new QLabel(this);
    Counts->setAccessibleDescription(QStringLiteral("LineCounts"));
    Sequence = new LineSequence(comm_, this);
    // A step played may change DTR or RTS, so the buttons and commands are brought up to date
    // after each one.
    Sequence->OnStep = [this] { ShowOutputs(); };

    LinesMenu = new QMenu(this);
    LinesMenu->setToolTipsVisible(true);
    PulseDtr1 = LinesMenu->addAction(QStringLiteral("Pulse DTR"));
    PulseRts1 = LinesMenu->addAction(QStringLiteral("Pulse RTS"));
    ResetBoot1 = LinesMenu->addAction(QStringLiteral("Reset into Bootloader"));
    SendBreak1 = LinesMenu->addAction(QStringLiteral("Send Break"));
    SendBreak1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    SendBreak1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    LinesMenu->addSeparator();
    RaiseAtOpen1 = LinesMenu->addAction(QStringLiteral("Raise DTR and RTS at Open"));
    RaiseAtOpen1->setCheckable(true);
    // The tick starts from the port's setting and is written back to it whenever toggled.
    RaiseAtOpen1->setChecked(comm_->RaiseLinesAtOpen());
    MenuButton = new QToolButton(this);
    MenuButton->setText(QStringLiteral("Lines"));
    MenuButton->setMenu(LinesMenu);
    MenuButton->setPopupMode(QToolButton::InstantPopup);
    MenuButton->setAccessibleDescription(QStringLiteral("ModemLines menu"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(3);
    for (QWidget* widget : std::initializer_list<QWidget*>{Cts, Dsr, Dcd, Ri}) {
        layout->addWidget(widget);
    }
    layout->addSpacing(8);
    layout->addWidget(DtrButton);
    layout->addWidget(RtsButton);
    layout->addWidget(MenuButton);
    layout->addSpacing(8);
    layout->addWidget(Counts, 1);

    countTimer_ = new QTimer(this);
    countTimer_->setInterval(kCountsIntervalMs);
    ConnectHandler(countTimer_, &QTimer::timeout, this, [this] { RefreshCounts(); });
    // The checked state is the level asked for. If Toggle fails, ShowOutputs puts the button back
    // to the port's level.
    ConnectHandler(DtrButton, &QToolButton::clicked, this,
                   [this] { Toggle(SETDTR, CLRDTR, DtrButton->isChecked()); });
    ConnectHandler(RtsButton, &QToolButton::clicked, this,
                   [this] { Toggle(SETRTS, CLRRTS, RtsButton->isChecked()); });
    // comm_->Dtr() is read at each trigger, so the pulse flips the line from its present level and
    // puts it back.
    ConnectHandler(PulseDtr1, &QAction::triggered, this,
                   [this] { Play(PulseSteps(SETDTR, CLRDTR, comm_->Dtr(), Timings.PulseMs)); });
    ConnectHandler(PulseRts1, &QAction::triggered, this,
                   [this] { Play(PulseSteps(SETRTS, CLRRTS, comm_->Rts(), Timings.PulseMs)); });
    ConnectHandler(ResetBoot1, &QAction::triggered, this, [this] { Play(ResetSteps(Timings)); });
    ConnectHandler(SendBreak1, &QAction::triggered, this,
                   [this] { Play(BreakSteps(Timings.BreakMs)); });
    ConnectHandler(RaiseAtOpen1, &QAction::toggled, this,
                   [this] { comm_->SetRaiseLinesAtOpen(RaiseAtOpen1->isChecked()); });

    // Open and close are handled at once. A modem change is queued and handled later, which is why
    // ShowReading checks open_: a reading can arrive after the close.
    comm_->OnOpenChange = [this](QObject*) { PortOpenedOrClosed(); };
    comm_->OnModemChange = [this](QObject*, ModemReading reading) {
        QMetaObject::invokeMethod(
            this, [this, reading] { ShowReading(reading); }, Qt::QueuedConnection);
    };
    // The port may already be open when the strip is built.
    PortOpenedOrClosed();
}

void ModemLinesStrip::PortOpenedOrClosed() {
    Sequence->Stop();
    open_ = comm_->IsOpen();
    // Until the line watcher has read them.
    reading_ = {0, open_ ? ERROR_NOT_READY : ERROR_INVALID_HANDLE};
    // The counts read at open become the baseline for later reads. With the port closed
    // ReadLineCounts is not called, and countsError_ is set below.
    countsKnown_ = open_ && comm_->ReadLineCounts(baseline_, countsError_);
    if (!open_) {
        countsError_ = ERROR_INVALID_HANDLE;
    }
    if (countsKnown_) {
        // Counts are polled only while they can be read; a failed read in RefreshCounts stops the
        // timer.
        countTimer_->start();
    } else {
        countTimer_->stop();
    }
    ShowLines();
    // Right after a successful baseline read this normally shows "No line errors".
    RefreshCounts();
}

void ModemLinesStrip::ShowReading(const ModemReading& reading) {
    if (!open_) {
        return;  // posted before the port closed
    }
    reading_ = reading;
    ShowLines();
    RefreshCounts();  // a line change often comes with a break or errors
}

void ModemLinesStrip::ShowLines() {
    const std::pair<QLabel*, DWORD> lines[] = {
        {Cts, MS_CTS_ON}, {Dsr, MS_DSR_ON}, {Dcd, MS_RLSD_ON}, {Ri, MS_RING_ON}};
    // Any error makes the reading unknown: all four labels are greyed and dashed, and the tooltip
    // gives NoLinesReason instead of the state.
    const bool known = reading_.Error == ERROR_SUCCESS;
    for (const auto& [label, bit] : lines) {
        const QString meaning = label->property("meaning").toString();
        const bool on = known && (reading_.Status & bit) != 0;
        label->setEnabled(known);
        label->setStyleSheet(QString::fromLatin1(!known ? kUnavailableStyle
                                                 : on   ? kLitStyle
                                                        : kDarkStyle));
        const QString state = !known ? QStringLiteral("unavailable")
                              : on   ? QStringLiteral("on")
                                     : QStringLiteral("off");
        // For example "CTS: on" as the accessible name, and "Clear To Send: off" as a tooltip.
        label->setAccessibleName(label->text() + QStringLiteral(": ") + state);
        label->setToolTip(meaning + QStringLiteral(": ") +
                          (known ? state : NoLinesReason(reading_.Error)));
    }
    ShowOutputs();
}

// Sets which outputs and commands are offered from open_, reading_ and the flow control, and the
// buttons' checked state from the port's own DTR and RTS levels.
void ModemLinesStrip::ShowOutputs() {
    // The outputs exist where the inputs do; a server that has not told the
    // inputs yet still takes DTR and RTS.
    const bool outputs =
        open_ && (reading_.Error == ERROR_SUCCESS || reading_.Error == ERROR_NOT_READY ||
                  reading_.Error == ERROR_DEVICE_NOT_CONNECTED);
    // With RTS/CTS flow control RTS belongs to the handshake, so the RTS button, Pulse RTS and the
    // reset sequence, which needs RTS, are all greyed.
    const bool rtsFree = outputs && !RtsHeldByHandshake();
    const QString why = NoLinesReason(open_ ? reading_.Error : ERROR_INVALID_HANDLE);
    DtrButton->setEnabled(outputs);
    // The checked state comes from the port, not from the click; this is how Toggle's failure path
    // puts the button back.
    DtrButton->setChecked(comm_->Dtr());
    DtrButton->setToolTip(outputs ? QStringLiteral("Data Terminal Ready: click to raise or drop it")
                                  : why);
    RtsButton->setEnabled(rtsFree);
    RtsButton->setChecked(comm_->Rts());
    RtsButton->setToolTip(
        rtsFree   ? QStringLiteral("Request To Send: click to raise or drop it")
        : outputs ? QStringLiteral("RTS is driven by the RTS/CTS flow control; untick it on the "
                                   "\"Port Setting\" page to set RTS here")
                  : why);
    const QString rtsWhy = outputs
                               ? QStringLiteral(
                                     "RTS is driven by the RTS/CTS flow control; untick it on the "
                                     "\"Port Setting\" page")
                               : why;
    Offer(PulseDtr1, outputs,
          QStringLiteral("DTR flipped for %1 ms and put back").arg(Timings.PulseMs), why);
    Offer(PulseRts1, rtsFree,
          QStringLiteral("RTS flipped for %1 ms and put back").arg(Timings.PulseMs), rtsWhy);
    Offer(ResetBoot1, rtsFree,
          QStringLiteral("For ESP32 and Arduino boards, whose auto-reset circuit hangs on DTR and "
                         "RTS: RTS on with DTR off for %1 ms, DTR on with RTS off for %2 ms, then "
                         "both off")
              .arg(Timings.ResetMs)
              .arg(Timings.BootMs),
          rtsWhy);
    // Break needs only an open port, not modem lines, so it stays offered where DTR and RTS are
    // greyed.
    Offer(SendBreak1, open_,
          QStringLiteral("The line held in the break state for %1 ms").arg(Timings.BreakMs),
          QStringLiteral("no port is open"));
}

// Shows each non-zero difference from baseline_. A failed read fills countsError_, marks the
// counts unknown and stops the polling.
void ModemLinesStrip::RefreshCounts() {
    LineCounts now;
    if (countsKnown_ && !comm_->ReadLineCounts(now, countsError_)) {
        countsKnown_ = false;
        countTimer_->stop();
    }
    Counts->setEnabled(countsKnown_);
    if (!countsKnown_) {
        Counts->setText(open_ ? QStringLiteral("Line errors: unavailable") : QString());
        // Not-supported gets its own wording here, because NoLinesReason's text speaks of modem
        // lines, not counts.
        Counts->setToolTip(countsError_ == ERROR_NOT_SUPPORTED
                               ? QStringLiteral("Unavailable: this port keeps no error counts (a "
                                                "pseudo-terminal or a raw TCP connection)")
                               : NoLinesReason(countsError_));
        Counts->setAccessibleName(Counts->text());
        return;
    }
    // These are DWORD differences since the open: for example, 7 frame errors now over a baseline
    // of 5 shows "Frame errors: 2". Zero counts are left out.
    const std::pair<DWORD, const char*> parts[] = {
        {now.Frame - baseline_.Frame, "Frame errors: %1"},
        {now.Parity - baseline_.Parity, "Parity errors: %1"},
        {now.Overrun - baseline_.Overrun, "Overruns: %1"},
        {now.BufferOverrun - baseline_.BufferOverrun, "Buffer overruns: %1"},
        {now.Break - baseline_.Break, "Breaks: %1"},
    };
    QStringList shown;
    for (const auto& [count, format] : parts) {
        if (count != 0) {
            shown << QString::fromLatin1(format).arg(count);
        }
    }
    Counts->setText(shown.isEmpty() ? QStringLiteral("No line errors")
                                    : shown.join(QStringLiteral("  ")));
    Counts->setAccessibleName(Counts->text());
    Counts->setToolTip(
        QStringLiteral("Counted since the port opened.\n"
                       "Frame errors: the baud rate or the stop bits differ from the device's.\n"
                       "Parity errors: the parity differs from the device's.\n"
                       "Overruns: data came faster than it was taken; use flow control.\n"
                       "Breaks: the device held the line in the break state."));
}

bool ModemLinesStrip::RtsHeldByHandshake() const {
    return comm_->FlowControls().test(cfcRtsCts);
}

// Sets or clears one line as a one-step sequence. If playing throws, the buttons are reset to the
// port's levels and the exception goes on to the caller.
void ModemLinesStrip::Toggle(DWORD setFunction, DWORD clearFunction, bool on) {
    try {
        Play({{on ? setFunction : clearFunction, 0}});
    } catch (...) {
        ShowOutputs();  // the button shows the line as it is
        throw;
    }
}

// The strip's LineSequence plays the steps, and its OnStep hook refreshes the outputs.
void ModemLinesStrip::Play(std::vector<LineStep> steps) {
    Sequence->Play(std::move(steps));
}
