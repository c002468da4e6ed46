// Received bytes in the console: routing, the synthesized key messages, the
// caret timer and the whole path from a real pseudo-terminal.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/Application.h"
#include "app/Comm.h"
#include "support/Await.h"
#include "support/ConsoleFixture.h"
#include "widgets/Edit.h"
#include "widgets/Memo.h"
#include "widgets/RadioGroup.h"

namespace {

class ConsoleOutput : public ConsoleFixture {
  protected:
    // Waits until the caret timer has placed the caret.
    void AwaitCaret() {
        ASSERT_TRUE(Await([this] { return Form().FCaretPlaced; })) << "the caret was never placed";
    }
    int CellWidth() { return Form().Memo1->CharWidth(); }
    int CellHeight() { return Form().Memo1->LineHeight(); }
};

}  // namespace

// With the design font's 8 x 18 cell the caret goes to x 9, y 3.
TEST_F(ConsoleOutput, ReceivedCharacterIsTypedAndTheCaretPlacedWhenReceptionPauses) {
    int fired = 0;
    QObject::connect(Form().Timer1, &QTimer::timeout, [&fired] { ++fired; });
    Receive("A");
    EXPECT_EQ(Console(), "A");
    EXPECT_EQ(Caption(), "Caret : X=1 Y=1");
    EXPECT_FALSE(Form().FCaretPlaced);
    EXPECT_TRUE(Form().Timer1->isActive());
    EXPECT_EQ(Form().Timer1->interval(), 50);
    AwaitCaret();
    EXPECT_EQ(Form().FCaretX, 1 * CellWidth() + 1);
    EXPECT_EQ(Form().FCaretY, 3);
    EXPECT_EQ(Form().Memo1->CaretPos(), QPoint(Form().FCaretX, Form().FCaretY));
    EXPECT_TRUE(Form().Memo1->CaretShown());
    EXPECT_FALSE(Form().Timer1->isActive());
    EXPECT_EQ(fired, 1);
}

// abc CR: the empty last line is not counted, so the caret goes to the end of
// the first line (x 25, y 3 on the design grid), once, after the last byte.
TEST_F(ConsoleOutput, CarriageReturnLeavesTheCaretAtTheEndOfTheLineBefore) {
    int fired = 0;
    QObject::connect(Form().Timer1, &QTimer::timeout, [&fired] { ++fired; });
    Receive("abc\r");
    EXPECT_EQ(Console(), "abc\r\n");
    AwaitCaret();
    EXPECT_EQ(Form().FCaretX, 3 * CellWidth() + 1);
    EXPECT_EQ(Form().FCaretY, 3);
    EXPECT_EQ(fired, 1);
}

// 30 lines in a console 392 pixels high: the caret would be below it, so it
// goes two lines above the bottom on the grid (y 342 on the design grid).
TEST_F(ConsoleOutput, CaretBelowTheConsoleIsKeptTwoLinesAboveItsBottom) {
    Form().Memo1->setFixedHeight(392);
    ASSERT_TRUE(Await([this] { return Form().Memo1->height() == 392; }));
    std::string lines;
    for (int i = 0; i < 30; ++i) {
        lines += "line\r\n";
    }
    Receive(lines);
    EXPECT_EQ(Form().FConsoleLines, 30);
    AwaitCaret();
    ASSERT_GT(29 * CellHeight() + 3, 392);
    EXPECT_EQ(Form().FCaretY, (392 / CellHeight() - 2) * CellHeight());
}

TEST_F(ConsoleOutput, NulRestartsTheTimerAndInsertsNothing) {
    Receive(std::string(1, '\0'));
    EXPECT_EQ(Console(), "");
    EXPECT_TRUE(Form().Timer1->isActive());
    AwaitCaret();
    // An empty console: the caret goes above the visible area (-15 on the
    // design grid).
    EXPECT_EQ(Form().FCaretY, 3 - CellHeight());
    EXPECT_EQ(Form().FCaretX, 1);
}

TEST_F(ConsoleOutput, EscapeWithTheBoxUntickedIsTypedLikeAnyByte) {
    Form().CheckBox1->setChecked(false);
    Receive("\x1b[2J");
    EXPECT_EQ(Console(), "\x1b[2J");
    EXPECT_FALSE(Form().FInEscape);
}

TEST_F(ConsoleOutput, EscapeWithTheBoxTickedOpensASequence) {
    ASSERT_TRUE(Form().CheckBox1->isChecked());
    Receive("ab\x1b[1");
    EXPECT_EQ(Console(), "ab");
    EXPECT_TRUE(Form().FInEscape);
    EXPECT_EQ(Form().FEscapeBuf, "\x1b[1");
    // The box only decides whether an ESC outside a sequence opens one; an ESC
    // inside one abandons it and starts the next.
    Form().CheckBox1->setChecked(false);
    Receive("\x1b");
    EXPECT_TRUE(Form().FInEscape);
    EXPECT_EQ(Form().FEscapeBuf, "\x1b");
}

// The device writes at the end: a click or a selection (made to read or copy)
// neither moves where received text goes nor is replaced by it.
TEST_F(ConsoleOutput, ReceivedTextGoesAtTheEndWhateverWasClickedOrSelected) {
    const struct {
        const char* name;
        size_t anchor;  // offsets into "line-one" CR LF "ab"
        size_t caret;
        std::string received;
        std::string after;
        size_t anchorAfter;
        size_t caretAfter;
    } cases[] = {
        {"click in the middle", 2, 2, "xy\r\nz", "line-one\r\nabxy\r\nz", 2, 2},
        {"selection", 0, 8, "xy", "line-one\r\nabxy", 0, 8},
        {"selection backwards", 8, 0, "xy", "line-one\r\nabxy", 8, 0},
        {"everything selected", 0, 12, "xy", "line-one\r\nabxy", 0, 12},
        // An erase at the end shortens a selection that reached it, no more.
        {"backspace", 0, 12, "\b", "line-one\r\na", 0, 11},
        {"insertion point at the end follows", 12, 12, "xy", "line-one\r\nabxy", 14, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form().Memo1->SetText("line-one\r\nab");
        Form().Memo1->Select(c.anchor, c.caret);
        Receive(c.received);
        EXPECT_EQ(Console(), c.after);
        const TextBuffer& text = Form().Memo1->Buffer();
        EXPECT_EQ(text.OffsetOf(text.Anchor()), c.anchorAfter);
        EXPECT_EQ(text.OffsetOf(text.Caret()), c.caretAfter);
    }
}

// "Copy" puts the selection, lines separated by CR LF, on the clipboard:
// Ctrl+Shift+C in the console, the menu item in the dump list.
TEST_F(ConsoleOutput, CopyPutsTheSelectionOnTheClipboard) {
    FocusConsole();
    Form().Memo1->SetText("abc\r\nde");
    Form().Memo1->Select(1, 6);
    Key(Qt::Key_C, QString(), 0, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "bc\r\nd");
    EXPECT_EQ(Console(), "abc\r\nde");

    Form().Memo2->SetText("00 41");
    Form().Memo2->Select(3, 5);
    Form().Copy2->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "41");
    EXPECT_TRUE(Shown().shown.empty());
}

// A CR and its LF make one line break even when the user clicks in between.
TEST_F(ConsoleOutput, AClickBetweenCrAndLfAddsNoLine) {
    Receive("one\r");
    Form().Memo1->Select(1, 1);
    Receive("\ntwo");
    EXPECT_EQ(Console(), "one\r\ntwo");
}

// The view follows new text while it shows the last line; scrolled up, it
// stays, and follows again once the user is back at the end.
TEST_F(ConsoleOutput, TheViewFollowsTheEndUnlessScrolledUp) {
    TMemo& memo = *Form().Memo1;
    QScrollBar& bar = *memo.verticalScrollBar();
    const auto lines = [](int from, int to) {
        std::string text;
        for (int i = from; i < to; ++i) {
            text += "line " + std::to_string(i) + "\r\n";
        }
        return text;
    };
    Receive(lines(0, 100));
    memo.UpdateNow();
    ASSERT_GT(bar.maximum(), 0);
    EXPECT_EQ(bar.value(), bar.maximum());
    bar.setValue(10);
    Receive(lines(100, 200));
    memo.UpdateNow();
    EXPECT_EQ(bar.value(), 10);
    bar.setValue(bar.maximum());
    Receive(lines(200, 300));
    memo.UpdateNow();
    EXPECT_EQ(bar.value(), bar.maximum());
}

TEST_F(ConsoleOutput, SynthesizedMessagesCarryTheMarkerAndKeyData) {
    std::vector<TMessage> seen;
    Form().Memo1->WindowProc = [this, &seen](TMessage& message) {
        seen.push_back(message);
        Form().ConsoleWndProc(message);
    };
    Form().ConsolePutChar('q');
    ASSERT_EQ(seen.size(), 3u);
    const uint32_t msgs[] = {WM_KEYDOWN, WM_CHAR, WM_KEYUP};
    const uint32_t wParams[] = {0x10000, 0x10000 | 'q', 0x10000};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].Msg, msgs[i]);
        EXPECT_EQ(seen[i].WParam, wParams[i]);
        EXPECT_EQ(seen[i].LParam, 1966081);
        EXPECT_EQ(seen[i].Result, 0);
    }
    EXPECT_TRUE(Shown().Messages().isEmpty());
}

// Every byte reaches the dump's capture step once, those of escape sequences
// too; a byte whose escape handling fails is not captured, nor what follows.
TEST_F(ConsoleOutput, EveryByteIsCapturedOnce) {
    Form().StartDump();
    ASSERT_TRUE(Form().FDumpActive);
    Receive("A\x1b[2JB");
    EXPECT_EQ(Console(), "B");
    EXPECT_EQ(Form().Memo2->Line(0).substr(0, 17), "41 1B 5B 32 4A 42");
    Receive("\x1b[99999999999Bxy");
    EXPECT_EQ(Form().Memo2->Line(0).substr(0, 47),
              "41 1B 5B 32 4A 42 1B 5B 39 39 39 39 39 39 39 39");
    EXPECT_EQ(Form().Memo2->Line(1).substr(0, 11), "39 39 39   ");
}

// A stream from a real pseudo-terminal: the handler runs on the watcher, every
// message reaches the console on the user-interface thread, and every byte
// arrives once, in order.
TEST_F(ConsoleOutput, StreamFromAPseudoTerminalArrivesIntactAndInOrder) {
    std::mutex lock;
    std::set<std::thread::id> handlerThreads;
    std::atomic<bool> offUiThread{false};
    Form().Comm1->OnCommReceive = [&](QObject* sender, uint16_t size) {
        {
            std::lock_guard<std::mutex> guard(lock);
            handlerThreads.insert(std::this_thread::get_id());
        }
        Form().Comm1CommReceive(sender, size);
    };
    Form().Memo1->WindowProc = [&](TMessage& message) {
        if (!Application::OnUiThread()) {
            offUiThread = true;
        }
        Form().ConsoleWndProc(message);
    };
    PtyDevice& device = OpenPort();

    std::string stream;
    for (int i = 0; i < 6000; ++i) {
        std::string line = std::to_string(i) + ":";
        while (line.size() < 78) {
            line.push_back(static_cast<char>('!' + (i + line.size()) % 90));
        }
        stream += line + "\r\n";
    }
    std::thread writer([&device, &stream] { device.Send(stream); });
    const bool complete =
        Await([&] { return Form().Memo1->Buffer().TextLength() >= stream.size(); },
              std::chrono::milliseconds(20000));
    writer.join();
    ASSERT_TRUE(complete) << "received " << Form().Memo1->Buffer().TextLength() << " of "
                          << stream.size();
    EXPECT_TRUE(Console() == stream) << "the console's text differs from the stream";
    EXPECT_FALSE(offUiThread);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_FALSE(handlerThreads.empty());
    EXPECT_EQ(handlerThreads.count(std::this_thread::get_id()), 0u);
}

// A larger announced count is read whole and handled, in order.
TEST_F(ConsoleOutput, LargeNotificationIsReadWhole) {
    // The watcher's own notifications read nothing; one notification below
    // announces all the bytes at once.
    Form().Comm1->OnCommReceive = [](QObject*, uint16_t) {};
    PtyDevice& device = OpenPort();
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        bytes.push_back(static_cast<char>('a' + i % 26));
    }
    ASSERT_TRUE(device.Send(bytes));
    ASSERT_TRUE(Await([&] { return device.QueuedForProgram() == 1000; }));
    std::thread watcher([this] { Form().Comm1CommReceive(Form().Comm1.get(), 1000); });
    watcher.join();
    ASSERT_TRUE(Await([&] { return Console().size() == bytes.size(); }));
    EXPECT_EQ(Console(), bytes);
    EXPECT_EQ(Form().FRxCount, 1000);
}

// Fewer bytes than announced (the rest was purged, or never came): only what
// was read is handled, not the announced count padded with zeros.
TEST_F(ConsoleOutput, ShortReadHandsOnOnlyTheBytesRead) {
    Form().StartDump();
    Form().Comm1->OnCommReceive = [](QObject*, uint16_t) {};
    PtyDevice& device = OpenPort();
    ASSERT_TRUE(device.Send(std::string(300, 'r')));
    ASSERT_TRUE(Await([&] { return device.QueuedForProgram() == 300; }));
    std::thread watcher([this] { Form().Comm1CommReceive(Form().Comm1.get(), 1000); });
    watcher.join();
    ASSERT_TRUE(Await([&] { return Form().FReceiveQueue.Pending() == 0; }));
    KeepRunningFor(std::chrono::milliseconds(20));
    EXPECT_EQ(Console(), std::string(300, 'r'));
    // Every handled byte is dumped, 16 to a line: 300 bytes make 19 lines.
    EXPECT_EQ(Form().Memo2->LineCount(), 19);
}

// An error ends the handling of its notification: the bytes after it, in the
// later pieces too, are neither shown nor captured.
TEST_F(ConsoleOutput, ErrorDropsTheRestOfItsNotification) {
    Form().StartDump();
    Form().Comm1->OnCommReceive = [](QObject*, uint16_t) {};
    PtyDevice& device = OpenPort();
    const std::string bytes = "\x1b[99999999999B" + std::string(986, 'x');
    ASSERT_TRUE(device.Send(bytes));
    ASSERT_TRUE(Await([&] { return device.QueuedForProgram() == 1000; }));
    std::thread watcher([this] { Form().Comm1CommReceive(Form().Comm1.get(), 1000); });
    watcher.join();
    ASSERT_TRUE(Await([this] { return !Shown().Errors().isEmpty(); }));
    KeepRunningFor(std::chrono::milliseconds(50));
    EXPECT_EQ(Console(), "");
    // The sequence up to the failing byte, which is not captured itself.
    EXPECT_EQ(Form().Memo2->LineCount(), 1);
    EXPECT_EQ(Form().Memo2->Line(0).substr(0, 38), "1B 5B 39 39 39 39 39 39 39 39 39 39 39");
    EXPECT_EQ(Form().Memo2->Line(0).substr(39, 3), "   ");
}

// Notifications read while the window is busy wait for it together and are
// handled in the order read, each as its own block.
TEST_F(ConsoleOutput, NotificationsReadWhileTheWindowIsBusyAreHandledInOrder) {
    Form().Comm1->OnCommReceive = [](QObject*, uint16_t) {};
    PtyDevice& device = OpenPort();
    // This thread is the window's, and handles no event until all are read.
    for (const std::string piece : {"abc", "de", "fghi"}) {
        ASSERT_TRUE(device.Send(piece));
        for (int i = 0; i < 5000 && device.QueuedForProgram() != static_cast<int>(piece.size());
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto size = static_cast<uint16_t>(piece.size());
        std::thread watcher([this, size] { Form().Comm1CommReceive(Form().Comm1.get(), size); });
        watcher.join();
    }
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(Form().FReceiveQueue.Pending(), 9u);
    ASSERT_TRUE(Await([&] { return Console() == "abcdefghi"; })) << Console();
    EXPECT_EQ(Form().FRxCount, 4);  // the last block's notification
    EXPECT_EQ(Form().FReceiveQueue.Pending(), 0u);
}

// A device that sends faster than the window handles (the dump makes every
// byte dear) still leaves the event loop its turns: a timer set during the
// flood fires while the flood goes on. The flood stops only once the timer
// has fired; a flood of a fixed size could end before a window that keeps up
// for most of it falls behind.
TEST_F(ConsoleOutput, FloodStillLetsTheEventLoopTurn) {
    Form().StartDump();
    Form().FReceiveQueue.SetLimit(65536);
    PtyDevice& device = OpenPort();
    std::atomic<bool> stop{false};
    std::atomic<bool> stopped{false};
    std::thread flood([&] {
        const std::string chunk(1 << 16, 'f');
        while (!stop) {
            device.Send(chunk);
        }
        stopped = true;
    });
    EXPECT_TRUE(Await([&] { return Form().FReceiveQueue.Pending() > 16384; }));
    std::atomic<bool> fired{false};
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(Await([&] { return fired.load(); }));
    stop = true;
    EXPECT_TRUE(Await([&] { return stopped.load(); }));
    flood.join();
}

// Received characters reach the console hook by a direct call while it is the
// console's window procedure, and runs of them are typed and dumped at once;
// whatever else hooks the console gets every message through WindowProc, one
// byte at a time. Both ways must leave the same console, dump and state.
TEST_F(ConsoleOutput, HookedOrNotReceivedCharactersLeaveTheSameState) {
    const std::string cases[] = {
        "abc\r\nde",
        "x\b\by\r\r\n\n",
        std::string("a\0b", 3),
        "tab\there\x07\x7f\xff",
        "\r\n\r\nz\r",
        std::string(5000, 'w'),
        "pre\x1b[31mred\x1b[0m\tpost\x1b[2Cend",
        "0123456789abcdefghijklmnopqrstuvwxyz\r\n0123456789abcdef\r\n0123456789abcdefg",
        // What the escape sequences type: carriage returns and spaces.
        "ab\x1b[5Bcd\x1b[9;4Hxy\x1b[12Cz",
        "z\r\x1b[8B\nafter",
        "\x1b[2147483647B\x1b[2147483647B.",
    };
    struct State {
        std::string text, dump;
        TMessage message;
        int32_t lines, column, dumpColumn;
        QString caption;
        bool caretShown;
    };
    const auto state = [this] {
        return State{Console(),
                     Form().Memo2->Text(),
                     Form().FConsoleMsg,
                     Form().FConsoleLines,
                     Form().FConsoleColumn,
                     Form().FDumpColumn,
                     Caption(),
                     Form().Memo1->CaretShown()};
    };
    Form().FDumpStamp = DumpStamp(QLocale::c(), [] { return int64_t{1'000'000'000}; });
    const TWndMethod installed = Form().Memo1->WindowProc;
    // The dump off, "Every Time", "Every Time" with stamps, and a trigger
    // that starts at "0" and ends at "f".
    enum class Dump { Off, EveryTime, Stamped, Triggered };
    for (const Dump dump : {Dump::Off, Dump::EveryTime, Dump::Stamped, Dump::Triggered}) {
        const auto start = [&](const std::string& primer) {
            Form().Memo1->SetText("start\r\n");
            Form().Button5Click(nullptr);
            Form().FLastStamp.clear();
            Form().FDumpColumn = 16;
            Form().FDumpWriting = false;
            Form().CheckBox13->setChecked(dump == Dump::Stamped);
            Form().DUMP_Mode->SetItemIndex(dump == Dump::Triggered ? 1 : 0);
            Form().CheckBox5->setChecked(true);
            Form().Edit1->setText("30");
            Form().CheckBox6->setChecked(true);
            Form().Edit2->setText("66");
            if (dump != Dump::Off) {
                Form().StartDump();
            }
            Receive(primer);  // the dump's current line part-filled
        };
        for (const std::string& bytes : cases) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(dump) << " " << bytes);
            Form().Memo1->WindowProc = installed;
            start("12345");
            Receive(bytes);
            const State direct = state();

            Form().Memo1->WindowProc = [this](TMessage& message) {
                Form().ConsoleWndProc(message);
            };
            start("12345");
            Receive(bytes);
            const State dispatched = state();

            EXPECT_EQ(direct.text, dispatched.text);
            EXPECT_EQ(direct.dump, dispatched.dump);
            EXPECT_EQ(direct.dumpColumn, dispatched.dumpColumn);
            EXPECT_EQ(direct.message.Msg, dispatched.message.Msg);
            EXPECT_EQ(direct.message.WParam, dispatched.message.WParam);
            EXPECT_EQ(direct.message.LParam, dispatched.message.LParam);
            EXPECT_EQ(direct.message.Result, dispatched.message.Result);
            EXPECT_EQ(direct.lines, dispatched.lines);
            EXPECT_EQ(direct.column, dispatched.column);
            EXPECT_EQ(direct.caption, dispatched.caption);
            EXPECT_EQ(direct.caretShown, dispatched.caretShown);
        }
    }
    Form().Memo1->WindowProc = installed;
}

namespace {

// Waits without handling Qt events (the user-interface thread stays busy)
// until done() holds or the limit passes.
bool AwaitBusy(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kAwaitLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Numbered lines, so a lost or repeated piece shows.
std::string NumberedLines(int count) {
    std::string stream;
    for (int i = 0; i < count; ++i) {
        stream += std::to_string(i) + ": the quick brown fox jumps over the lazy dog\r\n";
    }
    return stream;
}

// The most one notification can announce.
constexpr size_t kLargestNotification = 65535;

}  // namespace

// A device faster than the user-interface thread: once the posted bytes reach
// the limit the watcher stops reading, the rest waits in the driver, and
// everything arrives intact and in order when the thread catches up.
TEST_F(ConsoleOutput, FullReceiveQueueLeavesBytesInTheDriverAndLosesNone) {
    Form().FReceiveQueue.SetLimit(4096);
    PtyDevice& device = OpenPort();
    const std::string stream = NumberedLines(3000);  // about 150 KB
    std::atomic<bool> sent{false};
    std::thread writer([&] { sent = device.Send(stream); });

    // This thread handles no events meanwhile, like a busy user interface.
    ASSERT_TRUE(AwaitBusy([&] { return Form().FReceiveQueue.Pending() > 4096; }));
    ASSERT_TRUE(AwaitBusy([&] { return device.QueuedForProgram() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(Form().FReceiveQueue.Pending(), 4096 + kLargestNotification);
    EXPECT_GT(device.QueuedForProgram(), 0);

    const bool complete =
        Await([&] { return Console().size() >= stream.size(); }, std::chrono::milliseconds(20000));
    writer.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(complete) << "received " << Console().size() << " of " << stream.size();
    EXPECT_TRUE(Console() == stream) << "the console's text differs from the stream";
    EXPECT_EQ(Form().FReceiveQueue.Pending(), 0u);
}

TEST_F(ConsoleOutput, ClosePortIsPromptWhileTheWatcherWaitsForRoom) {
    Form().FReceiveQueue.SetLimit(4096);
    PtyDevice& device = OpenPort();
    // About 10 KB: a pseudo-terminal takes that much in one write, so the
    // device is done at once.
    ASSERT_TRUE(device.Send(NumberedLines(200)));
    ASSERT_TRUE(AwaitBusy([&] { return Form().FReceiveQueue.Pending() > 4096; }));
    ASSERT_TRUE(AwaitBusy([&] { return device.QueuedForProgram() > 0; }));

    TComm* port = Form().Comm1.get();
    EXPECT_TRUE(FinishesPromptly([port] { port->ClosePort(); }));
    // What was read before the close is still shown, from its start.
    ASSERT_TRUE(Await([&] { return Form().FReceiveQueue.Pending() == 0; }));
    EXPECT_EQ(Console().substr(0, 5), "0: th");
}

// Destroying the window while the device floods: the watcher is inside the
// receive handler (waiting for room), which reaches the port through the
// window, so the port must be closed while all of it still exists.
TEST_F(ConsoleOutput, DestroyingTheWindowWhileTheDeviceSendsClosesThePortFirst) {
    Form().FReceiveQueue.SetLimit(4096);
    PtyDevice& device = OpenPort();
    ASSERT_TRUE(device.Send(NumberedLines(200)));
    ASSERT_TRUE(AwaitBusy([&] { return Form().FReceiveQueue.Pending() > 4096; }));

    DestroyWindow();
    // Blocks posted before the window went are dropped, not run.
    KeepRunningFor(std::chrono::milliseconds(50));
}
