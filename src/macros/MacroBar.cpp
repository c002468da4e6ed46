/*
 * Builds the row of macro buttons and routes clicks, function keys and repeat-timer ticks into one
 * send queue. Each button, its context action and its timer capture the macro's index, so every
 * handler works by index into FMacros, Buttons and RepeatTimers. Trigger either toggles a repeat
 * or sends once. Request queues the index unless it is already queued or being sent, and
 * SendWaiting drains the queue while FSending marks a send under way, so a request made from
 * inside Send only appends. ShowMacro runs after each change to match caption, tool tip and
 * checked state to the timer.
 */
#include "macros/MacroBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "app/EventHandler.h"
#include "macros/MacroDialog.h"
#include "macros/MacroNotation.h"
#include "widgets/PlainToolTip.h"

namespace {

// Maps each byte to the character with the same code (0xE9 becomes U+00E9), the same 8-bit reading
// the dialog uses when it converts back.
QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Exactly what one send writes, line end included, in the notation's text
// form.
QString Describe(const Macro& macro) {
    // A stored text that fails to parse is described here rather than thrown, because this only
    // builds a tool tip; for text "AT" with line end CR the tip shows AT\r.
    const ParsedNotation parsed = ParseNotation(macro.Text);
    if (parsed.Fault) {
        return Latin1("cannot be sent, " + DescribeFault(*parsed.Fault));
    }
    return Latin1(FormatNotation(parsed.Bytes + std::string(LineEndBytes(macro.LineEnd))));
}

}  // namespace

MacroBar::MacroBar(QWidget* parent) : QWidget(parent) {
    setObjectName("MacroBar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    for (int i = 0; i < kMacroCount; ++i) {
        // A gap after every fourth, as the keyboard groups the keys.
        if (i > 0 && i % 4 == 0) {
            row->addSpacing(8);
        }
        QPushButton* button = new QPushButton(this);
        button->setObjectName(QString("MacroButton%1").arg(i + 1));
        button->setCheckable(true);
        // Reached with Tab, while a click leaves the focus (and the keys) in
        // the console.
        button->setFocusPolicy(Qt::TabFocus);
        button->setMinimumWidth(24);
        // Ignoring the size hint, with stretch 1, makes all twelve buttons share the width evenly,
        // down to the 24-pixel minimum.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(button, 1);
        Buttons[i] = button;

        QAction* edit = new QAction("Edit Macro...", button);
        button->addAction(edit);
        button->setContextMenuPolicy(Qt::ActionsContextMenu);
        EditActions[i] = edit;

        // Not single-shot: once started, it fires every Repeat milliseconds until StopRepeat or
        // StopAll stops it.
        QTimer* timer = new QTimer(this);
        RepeatTimers[i] = timer;

        ConnectHandler(button, &QPushButton::clicked, this, [this, i] { ButtonClick(i); });
        ConnectHandler(edit, &QAction::triggered, this, [this, i] { EditMacro(i); });
        // A tick goes through Request, not Trigger, so it only sends and never toggles the repeat.
        ConnectHandler(timer, &QTimer::timeout, this, [this, i] { Request(i); });
        ShowMacro(i);
    }
}

void MacroBar::SetMacros(const MacroSet& Macros) {
    // Stopping first means no timer keeps the old interval and no replaced macro is still queued.
    StopAll();
    FMacros = Macros;
    for (int i = 0; i < kMacroCount; ++i) {
        ShowMacro(i);
    }
}

void MacroBar::SetTerminalKeys(bool On) {
    FTerminalKeys = On;
    // KeyName appears in captions and tips, so every button is redrawn.
    for (int i = 0; i < kMacroCount; ++i) {
        ShowMacro(i);
    }
}

QString MacroBar::KeyName(int Index) const {
    return (FTerminalKeys ? "Shift+F" : "F") + QString::number(Index + 1);
}

bool MacroBar::HandleKey(QKeyEvent* Event) {
    const int key = Event->key();
    // Qt's F1..F12 codes are consecutive, which also makes key - Qt::Key_F1 the index 0..11.
    if (isHidden() || key < Qt::Key_F1 || key > Qt::Key_F12) {
        return false;
    }
    // Only these four modifiers count, so other flags on the event do not block a match; under
    // Terminal Keys, Shift+F3 gives index 2.
    const Qt::KeyboardModifiers modifiers =
        Event->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (modifiers != (FTerminalKeys ? Qt::ShiftModifier : Qt::NoModifier)) {
        return false;
    }
    // A held key repeats its press; acting on each would start and stop a
    // repeating macro in turn.
    const int index = key - Qt::Key_F1;
    if (!Event->isAutoRepeat() && !IsEmpty(FMacros[index])) {
        Trigger(index);
    }
    return true;
}

void MacroBar::ButtonClick(int Index) {
    if (IsEmpty(FMacros[Index])) {
        // The click has already toggled the checkable button down; ShowMacro puts it back up
        // before the editor opens.
        ShowMacro(Index);
        EditMacro(Index);
        return;
    }
    Trigger(Index);
}

void MacroBar::Trigger(int Index) {
    // A second click on a repeating macro lands here and only stops it.
    if (Running(Index)) {
        StopRepeat(Index);
        return;
    }
    if (FMacros[Index].Repeat > 0) {
        // The timer starts before ShowMacro so the button is drawn down; the first send goes now,
        // the next after Repeat ms.
        RepeatTimers[Index]->start(FMacros[Index].Repeat);
    }
    ShowMacro(Index);
    Request(Index);
}

void MacroBar::EditMacro(int Index) {
    MacroDialog dialog(FMacros[Index], KeyName(Index), this);
    // On Cancel nothing changes and a running repeat goes on.
    if (!Dialogs::Current().Exec(dialog)) {
        return;
    }
    // Stopping also drops a queued send of this index, so the replaced macro is not sent by an
    // earlier request.
    StopRepeat(Index);
    FMacros[Index] = dialog.Edited();
    ShowMacro(Index);
}

bool MacroBar::Running(int Index) const {
    return RepeatTimers[Index]->isActive();
}

void MacroBar::StopAll() {
    // A send under way is not interrupted; only the waiting ones are dropped.
    FWaiting.clear();
    for (int i = 0; i < kMacroCount; ++i) {
        RepeatTimers[i]->stop();
        ShowMacro(i);
    }
}

void MacroBar::StopRepeat(int Index) {
    RepeatTimers[Index]->stop();
    std::erase(FWaiting, Index);
    ShowMacro(Index);
}

void MacroBar::Request(int Index) {
    // With a repeat of 100 ms and a Send that holds the line for 350 ms, the ticks that arrive
    // meanwhile find the index in FSending and are dropped, so nothing piles up.
    if (FSending == Index || std::ranges::find(FWaiting, Index) != FWaiting.end()) {
        return;
    }
    FWaiting.push_back(Index);
    // FSending at 0 or above means a SendWaiting loop is already running further up the stack and
    // will pick up this index.
    if (FSending < 0) {
        SendWaiting();
    }
}

void MacroBar::SendWaiting() {
    while (!FWaiting.empty()) {
        // Set before Send runs, so a Request made from a message loop inside Send sees this macro
        // as under way.
        FSending = FWaiting.front();
        FWaiting.pop_front();
        const int index = FSending;
        try {
            const std::string bytes = SentBytes(FMacros[index]);
            Send(bytes);
            // Reached only when Send returned without raising, so the echo shows only bytes that
            // were written.
            if (OnSent) {
                OnSent(bytes);
            }
        } catch (...) {
            // Stopped before the box shows: its event loop runs the timers.
            StopRepeat(index);
            Application::HandleException(std::current_exception());
        }
    }
    // Reset only once the queue is empty, so a request made during the last send is still sent by
    // this loop.
    FSending = -1;
}

void MacroBar::ShowMacro(int Index) {
    const Macro& macro = FMacros[Index];
    QPushButton* button = Buttons[Index];
    // A nameless macro shows its key, as in "F3" or "Shift+F3".
    QString caption = macro.Name.empty() ? KeyName(Index) : Latin1(macro.Name);
    button->setText(caption.replace('&', "&&"));  // no mnemonic from a name
    QString tip = KeyName(Index);
    if (IsEmpty(macro)) {
        tip += ": empty; click to define it";
    } else {
        tip += ": " + Describe(macro);
        if (macro.Repeat > 0) {
            // The wording follows the timer, so the tip changes when a repeat starts or stops.
            tip += Running(Index)
                       ? QString("\nRepeating every %1 ms; click to stop").arg(macro.Repeat)
                       : QString("\nRepeats every %1 ms once clicked").arg(macro.Repeat);
        }
    }
    button->setAccessibleDescription(tip);
    button->setToolTip(PlainToolTip(tip));
    // The down state is taken from the timer, which undoes the toggle a click makes on a checkable
    // button.
    button->setChecked(Running(Index));
}
