// Received bytes: read on the watcher thread, handled on the user-interface
// thread, typed into the console through its hook, and the caret placed once
// reception pauses.

#include <QCheckBox>
#include <QTimer>
#include <array>
#include <exception>
#include <vector>

#include "app/Application.h"
#include "app/Comm.h"
#include "mainwindow/MainWindow.h"
#include "plot/PlotPage.h"
#include "terminal/TerminalView.h"
#include "transferwindow/TransferSession.h"
#include "widgets/FramePacer.h"
#include "widgets/Memo.h"

namespace {

constexpr uint8_t ESC = 27;

// WParam of the messages the receive path synthesizes: origin marker 1 in the
// high word, so the hook does not send them back, and key code 0.
constexpr uint32_t kSynthesizedKey = 0x10000;

constexpr int kCaretDelayMs = 50;

}  // namespace

void TForm1::Comm1CommReceive(QObject* /*Sender*/, uint16_t Size) {
    // Runs on the watcher: only reads here; everything that touches the window
    // goes through the receive queue to the user-interface thread.
    if (!FReceiveQueue.AwaitRoom([this] { return Comm1->Connected(); })) {
        return;  // the port is closing; its queue is about to be purged
    }
    // The buffer holds the whole announced count, so it is read with one
    // call: each read is a system call, and reading a fast device in small
    // pieces cost more than everything else the watcher does. A read that
    // comes back short (the port is closing) hands over what arrived.
    std::vector<uint8_t> bytes(Size);
    bytes.resize(static_cast<size_t>(Comm1->ReadData(bytes.data(), Size)));
    FReceiveQueue.Post(std::move(bytes), Size);
}

void TForm1::ReceiveBlock(std::span<const uint8_t> Block, uint16_t Size) {
    if (FTransfer && FTransfer->TakesReceived()) {
        // What follows the transfer's end in the same read is the device's
        // next text, shown as usual.
        Block = Block.subspan(FTransfer->Feed(Block));
        if (Block.empty()) {
            return;
        }
    }
    FRxCount = Size;
    FPacer->Busy();
    PlotPage1->Receive(Block);
    FSessionLog.Append(Block);
    // The panel caption and the caret timer are brought up to date once per
    // block, after its last byte, not once per byte.
    const bool outer = FReceiving;
    FReceiving = true;
    try {
        if (TerminalMode_Check->isChecked()) {
            CaptureAndShow(Block, &TForm1::TypeIntoTerminal);
        } else {
            const bool escapes = CheckBox1->isChecked();
            const bool runs = ConsoleTakesRuns();
            for (size_t i = 0; i < Block.size(); ++i) {
                const uint8_t b = Block[i];
                const size_t end = runs && !FInEscape ? PlainRunEnd(Block, i, escapes) : i;
                if (end != i) {
                    ConsolePutRun(Block.subspan(i, end - i));
                    i = end - 1;
                    continue;
                }
                if (FInEscape) {
                    CollectEscapeByte(b);
                } else if (b == ESC && CheckBox1->isChecked()) {
                    FInEscape = true;
                    FEscapeBuf.assign(1, static_cast<char>(ESC));
                } else {
                    ConsolePutChar(b);
                }
                // Whatever path the byte took.
                CaptureByte(b);
            }
            // Lines that started in this block take its time.
            Memo1->StampLines();
        }
    } catch (...) {
        // The rest of the block is dropped; it was already read from the port.
        FReceiving = outer;
        ShowDeferredConsoleState();
        Application::HandleException(std::current_exception());
        return;
    }
    FReceiving = outer;
    ShowDeferredConsoleState();
}

void TForm1::ShowDeferredConsoleState() {
    if (FReceiving) {
        return;
    }
    if (FCaptionDue) {
        FCaptionDue = false;
        ShowConsoleMeasurement();
    }
    if (FCaretTimerDue) {
        FCaretTimerDue = false;
        Timer1->start(kCaretDelayMs);
    }
}

void TForm1::NoteConsoleTyping() {
    if (FReceiving) {
        FCaretTimerDue = true;
    } else {
        Timer1->start(kCaretDelayMs);
    }
    FCaretPlaced = false;
    Memo1->HideCaret();
}

void TForm1::ConsolePutChar(uint8_t Ch) {
    NoteConsoleTyping();
    if (Memo1->WindowProc.Is<&TForm1::ConsoleWndProc>(this)) {
        // The hook FormCreate installed, called directly: what Perform would
        // do, less one indirect call in the receive path's innermost loop.
        TMessage keyDown{WM_KEYDOWN, kSynthesizedKey, KEYDATA_A, 0};
        ConsoleWndProc(keyDown);
        TMessage character{WM_CHAR, kSynthesizedKey | Ch, KEYDATA_A, 0};
        ConsoleWndProc(character);
        TMessage keyUp{WM_KEYUP, kSynthesizedKey, KEYDATA_A, 0};
        ConsoleWndProc(keyUp);
        return;
    }
    Memo1->Perform(WM_KEYDOWN, kSynthesizedKey, KEYDATA_A);
    Memo1->Perform(WM_CHAR, kSynthesizedKey | Ch, KEYDATA_A);
    Memo1->Perform(WM_KEYUP, kSynthesizedKey, KEYDATA_A);
}

bool TForm1::ConsoleTakesRuns() {
    return Memo1->WindowProc.Is<&TForm1::ConsoleWndProc>(this) &&
           FOldMemoWndProc.Is<&TMemo::DefaultWndProc>(Memo1);
}

size_t TForm1::PlainRunEnd(std::span<const uint8_t> Block, size_t From, bool Escapes) {
    // One look-up a byte: the bytes that end a run, without and with escape
    // sequences.
    static constexpr std::array<std::array<bool, 256>, 2> kEnds = [] {
        std::array<std::array<bool, 256>, 2> ends{};
        for (auto& end : ends) {
            end[0] = end['\b'] = end['\n'] = end['\r'] = true;
        }
        ends[1][ESC] = true;
        return ends;
    }();
    const std::array<bool, 256>& ends = kEnds[Escapes ? 1 : 0];
    while (From < Block.size() && !ends[Block[From]]) {
        ++From;
    }
    return From;
}

void TForm1::ConsolePutRepeated(uint8_t Ch, int64_t Count) {
    if (Count <= 0) {
        return;
    }
    if (!ConsoleTakesRuns()) {
        for (; Count > 0; --Count) {
            ConsolePutChar(Ch);
        }
        return;
    }
    if (Ch == '\r') {
        NoteConsoleTyping();
        Memo1->TypeBreaks(static_cast<size_t>(Count));
        FConsoleMsg = TMessage{WM_KEYUP, kSynthesizedKey, KEYDATA_A, 0};
        MeasureConsole();
    } else {
        const std::vector<uint8_t> run(static_cast<size_t>(Count), Ch);
        TypeIntoConsole(run);
    }
}

void TForm1::ConsolePutRun(std::span<const uint8_t> Run) {
    CaptureAndShow(Run, &TForm1::TypeIntoConsole);
}

void TForm1::CaptureAndShow(std::span<const uint8_t> Run,
                            void (TForm1::*Show)(std::span<const uint8_t>)) {
    // Byte by byte, each is captured after it is shown. Capturing the run
    // first keeps that: a capture step that fails leaves the view showing up
    // to and including its last byte, as it would have been.
    size_t next = 0;
    try {
        for (size_t done = 0; done < Run.size(); done = next) {
            next = done + CaptureStep(Run.size() - done);
            CaptureRun(Run.subspan(done, next - done));
        }
    } catch (...) {
        (this->*Show)(Run.first(next));
        throw;
    }
    (this->*Show)(Run);
}

void TForm1::TypeIntoTerminal(std::span<const uint8_t> Run) {
    Terminal1->Receive(std::string_view(reinterpret_cast<const char*>(Run.data()), Run.size()));
}

void TForm1::TypeIntoConsole(std::span<const uint8_t> Run) {
    // What ConsolePutChar's key press, character and key release leave for
    // each byte, left once for the whole run.
    NoteConsoleTyping();
    Memo1->TypeRun(std::string_view(reinterpret_cast<const char*>(Run.data()), Run.size()));
    FConsoleMsg = TMessage{WM_KEYUP, kSynthesizedKey, KEYDATA_A, 0};
    MeasureConsole();
}

void TForm1::Timer1Timer(QObject* /*Sender*/) {
    if (FCaretPlaced) {
        return;
    }
    FCaretPlaced = true;
    // The grid is the console font's character cell (8 x 18 for the design
    // font); the estimate assumes the first line is at the top.
    const int cellWidth = Memo1->CharWidth();
    const int cellHeight = Memo1->LineHeight();
    FCaretX = FConsoleColumn * cellWidth + 1 + Memo1->StampWidth();
    FCaretY = (FConsoleLines - 1) * cellHeight + 3;
    const int height = Memo1->height();
    if (FCaretY > height) {
        FCaretY = (height / cellHeight - 2) * cellHeight;
    }
    Memo1->SetCaretPos(FCaretX, FCaretY);
    Memo1->ShowCaret();
    Timer1->stop();
    Memo1->Invalidate();
}
