// "Clear All" that can be undone. A key every engineer presses to interrupt a
// command (Ctrl+C, "Clear All" as designed) and a device's clear both empty a
// view; what they emptied is kept aside, where it was stored, so "Undo Clear
// All" can put it back in front of whatever arrived since.

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <functional>
#include <utility>

#include "app/EventHandler.h"
#include "mainwindow/MainWindow.h"
#include "terminal/TerminalView.h"
#include "widgets/EventWatch.h"
#include "widgets/Memo.h"
#include "widgets/StatusBar.h"

namespace {

constexpr int ClearedNoteMs = 4000;
constexpr int HintNoteMs = 10000;

}  // namespace

void TForm1::ConnectClearUndo() {
    // Qt delivers the key to the action as a shortcut event just before it
    // triggers: that tells the key from the menu.
    new EventWatch(ClearAll1, QEvent::Shortcut, [this] { FClearByKey = true; });
    ConnectHandler(ClearAll1, &QAction::triggered, this, [this] {
        const bool byKey = std::exchange(FClearByKey, false);
        ClearAll1Click(ClearAll1);
        // Ctrl+C cleared where a terminal would have interrupted: say once a
        // session how to send it instead.
        const bool ctrlC = ClearAll1->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_C);
        if (byKey && ctrlC && FPortOpened && !FCtrlCHintShown && !TerminalKeys_Check->isChecked()) {
            FCtrlCHintShown = true;
            ShowStatusNote(QStringLiteral("Ctrl+C cleared (Ctrl+Z undoes); tick \"Terminal Keys\" "
                                          "to send Ctrl+C to the device"),
                           HintNoteMs);
        }
    });
    ConnectHandler(UndoClear1, &QAction::triggered, this, [this] { UndoClear1Click(UndoClear1); });
    ConnectHandler(UndoClear2, &QAction::triggered, this, [this] { UndoClear2Click(UndoClear2); });
    ConnectHandler(FNoteTimer, &QTimer::timeout, this, [this] { StatusBar1->HideNote(); });
}

void TForm1::ClearAll1Click(QObject* /*Sender*/) {
    if (TerminalMode_Check->isChecked()) {
        if (Terminal1->ClearAll()) {
            NoteCleared(QStringLiteral("Terminal"), UndoClear1);
        }
        return;
    }
    ClearConsoleKeeping();
}

void TForm1::ClearConsoleKeeping() {
    if (Memo1->ClearKeeping()) {
        NoteCleared(QStringLiteral("Console"), UndoClear1);
    }
}

void TForm1::UndoClear1Click(QObject* /*Sender*/) {
    if (TerminalMode_Check->isChecked()) {
        Terminal1->UndoClearAll();
        return;
    }
    if (Memo1->UndoClear()) {
        MeasureConsole();
    }
}

void TForm1::ClearAll2Click(QObject* /*Sender*/) {
    if (Memo2->ClearKeeping()) {
        FDumpLineCarried = FDumpColumn != 16;
        NoteCleared(QStringLiteral("Dump list"), UndoClear2);
    }
}

void TForm1::UndoClear2Click(QObject* /*Sender*/) {
    if (Memo2->UndoClear(FDumpLineCarried)) {
        FDumpLineCarried = false;
    }
}

void TForm1::ForgetClearedText() {
    Memo1->ForgetCleared();
    Memo2->ForgetCleared();
    Terminal1->ForgetCleared();
    FCtrlCHintShown = false;
}

void TForm1::NoteCleared(const QString& What, const QAction* Undo) {
    ShowStatusNote(What + QStringLiteral(" cleared — ") +
                       Undo->shortcut().toString(QKeySequence::NativeText) +
                       QStringLiteral(" brings it back"),
                   ClearedNoteMs);
}

void TForm1::ShowStatusNote(const QString& Text, int Ms) {
    StatusBar1->ShowNote(Text);
    FNoteTimer->start(Ms);
}
