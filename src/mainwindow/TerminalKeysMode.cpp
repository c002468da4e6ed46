// "Terminal Keys": the console's keys as a terminal's, for a device that runs
// a shell or a line editor.

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>

#include "macros/MacroBar.h"
#include "mainwindow/MainWindow.h"
#include "terminal/TerminalKeys.h"
#include "widgets/KeyMessages.h"
#include "widgets/Memo.h"

namespace {

// The console menu's shortcuts: as designed, and with the control keys the
// device's.
QKeySequence Shortcut(bool terminal, Qt::Key key, Qt::Key designed) {
    return terminal ? QKeySequence(Qt::CTRL | Qt::SHIFT | key) : QKeySequence(Qt::CTRL | designed);
}

}  // namespace

void TForm1::TerminalKeys_CheckClick(QObject* /*Sender*/) {
    // Terminal Mode's keys are Terminal Keys' too.
    const bool terminal = TerminalKeys_Check->isChecked() || TerminalMode_Check->isChecked();
    ClearAll1->setShortcut(Shortcut(terminal, Qt::Key_K, Qt::Key_C));
    SelectAll1->setShortcut(Shortcut(terminal, Qt::Key_A, Qt::Key_A));
    SavetoFile1->setShortcut(Shortcut(terminal, Qt::Key_S, Qt::Key_S));
    UndoClear1->setShortcut(Shortcut(terminal, Qt::Key_Z, Qt::Key_Z));
    ShowZoomKeys(terminal);
    // F1-F12 become the device's; the macros move to Shift+F1-F12.
    MacroBar1->SetTerminalKeys(terminal);
}

std::string TForm1::TerminalKeyBytes(const QKeyEvent& Key) const {
    const bool macroKey =
        Key.modifiers() == Qt::ShiftModifier && Key.key() >= Qt::Key_F1 && Key.key() <= Qt::Key_F12;
    if (!TerminalKeys_Check->isChecked() || macroKey) {
        return {};
    }
    TerminalKeys::Modes modes;
    modes.applicationCursor = FApplicationCursor;
    modes.backspaceSendsDel = BackspaceDel1->isChecked();
    return TerminalKeys::BytesOf(Key.key(), Key.modifiers(), modes);
}

void TForm1::SendTerminalKey(const std::string& Bytes, const QKeyEvent& Key) {
    const int32_t keyData = KeyDataOf(Key);
    // Key code 0: the console's own handling must not move or edit for it.
    Memo1->Perform(WM_KEYDOWN, 0, keyData);
    const size_t count = FPortOpened ? Bytes.size() : 1;
    for (size_t i = 0; i < count; ++i) {
        Memo1->Perform(WM_CHAR, static_cast<uint8_t>(Bytes[i]), keyData);
    }
}
