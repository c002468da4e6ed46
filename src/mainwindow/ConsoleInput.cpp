// The console's hook and the small handlers around it: typed keys go to the
// port (and to the console only with local echo on), received characters pass
// through, and every key release measures the console.

#include <QCheckBox>
#include <QString>
#include <algorithm>
#include <atomic>
#include <exception>
#include <string>

#include "app/Application.h"
#include "app/Comm.h"
#include "app/Dialogs.h"
#include "find/FilterView.h"
#include "find/FindBar.h"
#include "mainwindow/MainWindow.h"
#include "terminal/TerminalView.h"
#include "widgets/Memo.h"
#include "widgets/Panel.h"
#include "widgets/StatusBar.h"

namespace {

// A line longer than this counts as this long in the measurement.
constexpr int32_t kMeasuredColumnLimit = 4096;

uint32_t WithCharCode(uint32_t wParam, uint16_t code) {
    return MakeWParam(code, HiWord(wParam));
}

// The four lines shown when a key is typed before a port was opened.
QString KeyDiagnostic(const TMessage& message) {
    const char typed = static_cast<char>(LoWord(message.WParam) & 0xFF);
    return QStringLiteral("CharCode:") + QString::fromLatin1(&typed, 1) +
           QStringLiteral("\n\rUnused:") + QString::number(HiWord(message.WParam)) +
           QStringLiteral("\n\rKeyData:") + QString::number(message.LParam) +
           QStringLiteral("\n\rResult:") + QString::number(message.Result);
}

}  // namespace

void TForm1::ConsoleWndProc(TMessage& Message) {
    // Message is this run's own copy: a run nested inside a send (or inside a
    // message box) only ever changes its own message. Copied field by field:
    // the caller has just written Message that way, and reading it back as
    // one wide load would stall the processor on every received character.
    // The compiler merges neighbouring copies into wide ones by itself; the
    // fence (it emits no instruction) keeps the first two apart.
    FConsoleMsg.Msg = Message.Msg;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    FConsoleMsg.WParam = Message.WParam;
    FConsoleMsg.LParam = Message.LParam;
    FConsoleMsg.Result = Message.Result;
    switch (Message.Msg) {
        case WM_KEYDOWN:
            Memo1->HideCaret();
            break;
        case WM_KEYUP:
            MeasureConsole();
            break;
        case WM_CHAR:
            if (HiWord(Message.WParam) == 0) {
                TypedCharacter(Message);
                FConsoleMsg = Message;
            }
            break;
        default:
            break;
    }
    FOldMemoWndProc(Message);
}

void TForm1::TypedCharacter(TMessage& Message) {
    if (!FPortOpened) {
        ShowMessage(KeyDiagnostic(Message));
        Message.WParam = WithCharCode(Message.WParam, 0);
        return;
    }
    if (FTransfer) {
        // Held back, not mixed into the transfer; sent once it has ended.
        HoldTypedCharacter(Message);
        Message.WParam = WithCharCode(Message.WParam, 0);
        return;
    }
    // Sending may wait for room in the output queue, handling window messages
    // meanwhile, keys typed then included. To keep the port and the echo in
    // the order typed, every typed character joins a queue, and only the
    // outermost run sends and echoes them, one after another. This run passes
    // on nothing itself: its character is echoed from the queue.
    FTypedQueue.push_back(Message);
    Message.WParam = WithCharCode(Message.WParam, 0);
    if (!FSendingTyped) {
        SendTypedCharacters();
    }
}

void TForm1::SendTypedCharacters() {
    FSendingTyped = true;
    int handled = 0;
    while (!FTypedQueue.empty()) {
        TMessage typed = FTypedQueue.front();
        FTypedQueue.pop_front();
        ++handled;
        try {
            if (CheckBox2->isChecked()) {
                // "Character Edit Box Mode": the box composes what is sent.
                ShowEditBoxOnFirstTyping(static_cast<char>(LoWord(typed.WParam) & 0xFF));
            } else {
                Comm1->WriteText(std::string(1, static_cast<char>(LoWord(typed.WParam) & 0xFF)));
            }
            if (!LocalEcho_Check->isChecked()) {
                typed.WParam = WithCharCode(typed.WParam, 0);
            }
            FOldMemoWndProc(typed);
        } catch (...) {
            // A failed send is neither sent nor echoed; the characters typed
            // after it still get their turn.
            Application::HandleException(std::current_exception());
        }
    }
    FSendingTyped = false;
    if (handled > 1) {
        // Key releases of characters typed during a send measured the console
        // before their echo; measure again now that it is there.
        MeasureConsole();
    }
}

void TForm1::MeasureConsole() {
    FConsoleLines = Memo1->LineCount();
    FConsoleColumn = std::min(Memo1->LastLineLength(), kMeasuredColumnLimit);
    if (FReceiving) {
        FCaptionDue = true;
    } else {
        ShowConsoleMeasurement();
    }
}

void TForm1::ShowConsoleMeasurement() {
    Panel1->SetCaption(QStringLiteral("Caret : X=") + QString::number(FConsoleColumn) +
                       QStringLiteral(" Y=") + QString::number(FConsoleLines));
}

void TForm1::LocalEcho_CheckClick(QObject* /*Sender*/) {
    StatusBar1->SetPanelText(2, LocalEcho_Check->isChecked() ? QStringLiteral("ECHO") : QString());
}

void TForm1::Memo1Click(QObject* /*Sender*/) {
    Memo1->Update();
}

void TForm1::SelectAll1Click(QObject* /*Sender*/) {
    ShownView(ConsoleText())->SelectAll();
}

void TForm1::Copy1Click(QObject* /*Sender*/) {
    if (TerminalMode_Check->isChecked() && TerminalText1->isHidden()) {
        Terminal1->CopySelection();
        return;
    }
    ShownView(ConsoleText())->CopySelection();
}

TextView* TForm1::ShownView(TMemo* Memo) const {
    FilterView* filter = Memo == Memo1 ? FilterView1 : Memo == Memo2 ? FilterView2 : FilterView3;
    return filter->isVisible() ? static_cast<TextView*>(filter) : Memo;
}

TMemo* TForm1::ConsoleText() const {
    return TerminalMode_Check->isChecked() ? TerminalText1 : Memo1;
}

void TForm1::SavetoFile1Click(QObject* /*Sender*/) {
    if (!TerminalMode_Check->isChecked()) {
        SaveMemoToChosenFile(*Memo1, ConsoleStampStyle() != 0, ConsoleStampStyle() == 2);
        return;
    }
    const bool finding = FTerminalScreenLine != SIZE_MAX;
    LendTerminalText();  // a find open shows it too
    if (finding) {
        SaveMemoToChosenFile(*TerminalText1, false, false, true);
        return;
    }
    try {
        SaveMemoToChosenFile(*TerminalText1, false, false, true);
    } catch (...) {
        ReturnTerminalText();
        throw;
    }
    ReturnTerminalText();  // the save has its own snapshot
}
