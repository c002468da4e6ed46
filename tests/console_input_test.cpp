// Typing into the console: what reaches the port, what the console shows,
// the measurement after every key release, and the console's menu.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <tuple>

#include "app/Application.h"
#include "app/Comm.h"
#include "find/FilterView.h"
#include "find/FindBar.h"
#include "mainwindow/LineEditBox.h"
#include "support/Await.h"
#include "support/ConsoleFixture.h"
#include "widgets/Memo.h"
#include "widgets/StatusBar.h"

namespace {

constexpr unsigned kScanA = 38;

class ConsoleInput : public ConsoleFixture {
  protected:
    // What the device received before a 'z' typed now as a marker: shows that
    // nothing else was sent, without waiting for silence.
    std::string SentBeforeMarker(PtyDevice& device) {
        Type("z");
        std::string sent;
        while (sent.size() < 64 && (sent.empty() || sent.back() != 'z')) {
            const std::string more = device.Receive(1);
            if (more.empty()) {
                break;
            }
            sent += more;
        }
        EXPECT_TRUE(!sent.empty() && sent.back() == 'z') << "the marker never arrived";
        if (!sent.empty()) {
            sent.pop_back();
        }
        return sent;
    }
};

}  // namespace

TEST_F(ConsoleInput, KeyWithoutOpenPortShowsTheKeyDiagnosticOnly) {
    Key(Qt::Key_A, "a", kScanA);
    EXPECT_EQ(Shown().Messages(),
              QStringList{"CharCode:a\n\rUnused:0\n\rKeyData:1966081\n\rResult:0"});
    EXPECT_EQ(Console(), "");
}

TEST_F(ConsoleInput, DiagnosticAlsoInCharacterEditBoxMode) {
    Form().CheckBox2->setChecked(true);
    Key(Qt::Key_A, "a", kScanA);
    EXPECT_EQ(Shown().Messages().size(), 1);
    EXPECT_EQ(Console(), "");
}

TEST_F(ConsoleInput, SynthesizedCharacterPassesWithoutPort) {
    Form().Memo1->Perform(WM_CHAR, MakeWParam('x', 1), KEYDATA_A);
    EXPECT_TRUE(Shown().Messages().isEmpty());
    EXPECT_EQ(Console(), "x");
}

TEST_F(ConsoleInput, LocalEchoOffSendsWithoutShowing) {
    PtyDevice& device = OpenPort();
    Type("ab");
    EXPECT_EQ(device.Receive(2), "ab");
    EXPECT_EQ(Console(), "");
}

TEST_F(ConsoleInput, LocalEchoOnSendsAndShows) {
    PtyDevice& device = OpenPort();
    Form().LocalEcho_Check->setChecked(true);
    Type("ab");
    Key(Qt::Key_Return, "\r");
    EXPECT_EQ(device.Receive(3), "ab\r");
    EXPECT_EQ(Console(), "ab\r\n");
}

TEST_F(ConsoleInput, CharacterEditBoxModeSendsNothingButStillEchoes) {
    TForm2 box;
    PtyDevice& device = OpenPort();
    Form().LocalEcho_Check->setChecked(true);
    Form().CheckBox2->setChecked(true);
    Type("a");
    EXPECT_TRUE(box.isVisible());
    box.hide();
    FocusConsole();
    Type("b");
    EXPECT_FALSE(box.isVisible()) << "opens only while it was never shown";
    Form().CheckBox2->setChecked(false);
    EXPECT_EQ(SentBeforeMarker(device), "");
    EXPECT_EQ(Console(), "abz");
}

TEST_F(ConsoleInput, EchoStatusFollowsTheCheckBox) {
    Form().LocalEcho_Check->setChecked(true);
    EXPECT_EQ(Form().StatusBar1->PanelText(2), "ECHO");
    Form().LocalEcho_Check->setChecked(false);
    EXPECT_EQ(Form().StatusBar1->PanelText(2), "");
}

// Keys typed while a send is still handling window messages are sent and
// echoed after it, in the order typed, not ahead of it; the measurement shows
// the console as it is once they are all echoed.
TEST_F(ConsoleInput, KeysTypedDuringASendKeepTheirOrder) {
    PtyDevice& device = OpenPort();
    Form().LocalEcho_Check->setChecked(true);
    QueueKey(QEvent::KeyRelease, Qt::Key_A, "a", kScanA);
    for (const auto& [key, text, scan] : {std::tuple{Qt::Key_B, "b", 56u}, {Qt::Key_C, "c", 54u}}) {
        QueueKey(QEvent::KeyPress, key, text, scan);
        QueueKey(QEvent::KeyRelease, key, text, scan);
    }
    Press(Qt::Key_A, "a", kScanA);  // its send handles the queued key events
    EXPECT_EQ(Console(), "abc");
    EXPECT_EQ(Caption(), "Caret : X=3 Y=1");
    EXPECT_EQ(device.Receive(3), "abc");
}

// The device holds the line (XOFF): each typed key waits out the write time
// limit without holding the window, and is then reported as not sent, not
// echoed and not sent later either.
TEST_F(ConsoleInput, HeldLineKeepsTheWindowWorkingAndReportsWhatWasNotSent) {
    Form().CheckBox9->setChecked(true);  // XON/XOFF
    PtyDevice& device = OpenPort();
    Form().LocalEcho_Check->setChecked(true);
    // XOFF, then a byte to show that the line discipline has taken it.
    ASSERT_TRUE(device.Send("\x13m"));
    ASSERT_TRUE(Await([this] { return Console() == "m"; }));
    bool handledDuringSend = false;
    Application::Post([&] { handledDuringSend = Form().FSendingTyped; });
    Type("abc");
    EXPECT_TRUE(handledDuringSend) << "the window was held while the write waited";
    const QString notSent = QStringLiteral(
        "Write incomplete: 0 of 1 bytes sent, the device is holding the line (flow control)");
    EXPECT_EQ(Shown().Errors(), QStringList({notSent, notSent, notSent}));
    EXPECT_EQ(Console(), "m");
    ASSERT_TRUE(device.Send("\x11"));
    EXPECT_EQ(SentBeforeMarker(device), "");
}

// The line is released while the first key waits: it and the keys typed
// meanwhile reach the device and the console in the order typed.
TEST_F(ConsoleInput, KeysTypedWhileTheLineIsHeldGoInOrderOnceReleased) {
    Form().CheckBox9->setChecked(true);
    PtyDevice& device = OpenPort();
    Form().LocalEcho_Check->setChecked(true);
    ASSERT_TRUE(device.Send("\x13m"));
    ASSERT_TRUE(Await([this] { return Console() == "m"; }));
    for (const auto& [key, text, scan] : {std::tuple{Qt::Key_B, "b", 56u}, {Qt::Key_C, "c", 54u}}) {
        QueueKey(QEvent::KeyPress, key, text, scan);
        QueueKey(QEvent::KeyRelease, key, text, scan);
    }
    QTimer::singleShot(200, [&] { device.Send("\x11"); });
    Press(Qt::Key_A, "a", kScanA);
    EXPECT_EQ(device.Receive(3), "abc");
    EXPECT_EQ(Console(), "mabc");
    EXPECT_TRUE(Shown().Errors().isEmpty()) << Shown().Errors().join("; ").toStdString();
}

// A failed send is neither sent nor echoed; the error is shown.
TEST_F(ConsoleInput, FailedSendIsShownAndNotEchoed) {
    OpenPort();
    Form().LocalEcho_Check->setChecked(true);
    Form().Comm1->ClosePort();  // the window still believes the port is open
    Type("a");
    EXPECT_EQ(Shown().Errors().size(), 1);
    EXPECT_EQ(Console(), "");
}

TEST_F(ConsoleInput, CtrlCClearsTheConsoleAndSendsNothing) {
    PtyDevice& device = OpenPort();
    Form().Memo1->SetText("abc");
    Key(Qt::Key_C, "\x03", 54, Qt::ControlModifier);
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(SentBeforeMarker(device), "");
}

TEST_F(ConsoleInput, CtrlAPressSelectsAll) {
    Form().Memo1->SetText("abc\r\nde");
    Key(Qt::Key_A, "\x01", kScanA, Qt::ControlModifier);
    EXPECT_TRUE(Shown().Messages().isEmpty());
    EXPECT_EQ(Form().Memo1->Buffer().SelectionStart(), (TextPos{0, 0}));
    EXPECT_EQ(Form().Memo1->Buffer().SelectionEnd(), (TextPos{1, 2}));
}

TEST_F(ConsoleInput, TabMovesTheFocusAndSendsNothing) {
    PtyDevice& device = OpenPort();
    Key(Qt::Key_Tab, "\t");
    EXPECT_NE(QApplication::focusWidget(), Form().Memo1);
    FocusConsole();
    EXPECT_EQ(SentBeforeMarker(device), "");
}

TEST_F(ConsoleInput, EveryKeyPressHidesTheCaret) {
    Form().Memo1->ShowCaret();
    Key(Qt::Key_Left, "");
    EXPECT_FALSE(Form().Memo1->CaretShown());
}

// The measurement after each key release: lines without an empty last line,
// the last counted line's length capped at 4096.
TEST_F(ConsoleInput, TypedLinesAreMeasuredOnEveryKeyRelease) {
    OpenPort();
    Form().LocalEcho_Check->setChecked(true);
    EXPECT_EQ(Caption(), "Serial Console Panel");
    Type("abc");
    EXPECT_EQ(Caption(), "Caret : X=3 Y=1");
    Key(Qt::Key_Return, "\r");
    EXPECT_EQ(Caption(), "Caret : X=3 Y=1");
    Type("de");
    EXPECT_EQ(Caption(), "Caret : X=2 Y=2");
    EXPECT_EQ(Form().FConsoleColumn, 2);
    EXPECT_EQ(Form().FConsoleLines, 2);
}

TEST_F(ConsoleInput, MeasurementRules) {
    const struct {
        std::string text;
        const char* caption;
    } cases[] = {
        {"", "Caret : X=0 Y=0"},
        {"abc", "Caret : X=3 Y=1"},
        {"abc\r\n", "Caret : X=3 Y=1"},
        {"abc\r\nde", "Caret : X=2 Y=2"},
        {"abc\r\n\r\n", "Caret : X=0 Y=2"},
        {std::string(4095, 'x'), "Caret : X=4095 Y=1"},
        {std::string(5000, 'x'), "Caret : X=4096 Y=1"},
        {"ab\r\n" + std::string(5000, 'x') + "\r\n", "Caret : X=4096 Y=2"},
    };
    for (const auto& c : cases) {
        Form().Memo1->SetText(c.text);
        Key(Qt::Key_Right, "");
        EXPECT_EQ(Caption(), c.caption) << c.text.size() << " characters";
    }
}

TEST_F(ConsoleInput, ClearAllKeepsTheMeasurementUntilTheNextKeyRelease) {
    Form().Memo1->SetText("abc\r\nde");
    Key(Qt::Key_Right, "");
    Form().ClearAll1->trigger();
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(Caption(), "Caret : X=2 Y=2");
    Key(Qt::Key_Right, "");
    EXPECT_EQ(Caption(), "Caret : X=0 Y=0");
}

TEST_F(ConsoleInput, SaveToFileWritesTheTextExactly) {
    OpenPort();
    Form().LocalEcho_Check->setChecked(true);
    Type("abc");
    Key(Qt::Key_Return, "\r");
    Type("de");
    const QString path = QDir::current().filePath("console");
    Shown().fileAnswers.push_back(path);
    Form().SavetoFile1->trigger();

    QFile file(path + ".txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\x61\x62\x63\x0D\x0A\x64\x65"));
    ASSERT_EQ(Shown().shown.size(), 1u);
    EXPECT_EQ(Shown().shown[0].request.Title, "Enter Save File name?");
    EXPECT_EQ(Shown().shown[0].request.Filter, "txt");
    EXPECT_EQ(Form().SaveDialog1.DefaultExt, "txt");
}

TEST_F(ConsoleInput, SaveToFileOfEveryByteAndOfAnEmptyConsole) {
    std::string every;
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n' && b != 8) {
            every.push_back(static_cast<char>(b));
        }
    }
    for (const std::string& text : {every, std::string()}) {
        Form().Memo1->SetText(text);
        const QString path = QDir::current().filePath("bytes.bin");
        Shown().fileAnswers.push_back(path);
        Form().SavetoFile1Click(Form().SavetoFile1);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), text);
    }
}

TEST_F(ConsoleInput, SaveToFileCancelledOrFailing) {
    Form().Memo1->SetText("abc");
    Shown().fileAnswers.push_back(QString());
    Form().SavetoFile1Click(Form().SavetoFile1);
    EXPECT_TRUE(Shown().Errors().isEmpty());

    Shown().fileAnswers.push_back(QDir::current().filePath("missing/folder/file.txt"));
    EXPECT_THROW(Form().SavetoFile1Click(Form().SavetoFile1), EFileError);
    EXPECT_EQ(Console(), "abc");
}

// "Save to File" onto a pipe (or a device node) must not turn it into a
// regular file: refused, naming the file and the reason.
TEST_F(ConsoleInput, SaveToFileOntoAPipeIsRefusedAndLeavesIt) {
    Form().Memo1->SetText("abc");
    const std::string path = QDir::current().filePath("pipe.txt").toStdString();
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    Shown().fileAnswers.push_back(QString::fromStdString(path));
    try {
        Form().SavetoFile1Click(Form().SavetoFile1);
        ADD_FAILURE() << "no error";
    } catch (const EFileError& error) {
        EXPECT_EQ(error.Message(), "Cannot create file \"" + path + "\": it is not a regular file");
    }
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// "Terminal Keys": each key sends what a terminal's sends (the table itself is
// TerminalKeys'), the device's cursor key mode and the Backspace choice
// included; the console's own commands move to Ctrl+Shift.
TEST_F(ConsoleInput, TerminalKeysSendWhatATerminalSends) {
    PtyDevice& device = OpenPort();
    Form().TerminalKeys_Check->setChecked(true);
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const struct {
        const char* name;
        int key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        std::string normal;
        std::string application;  // after ESC [ ? 1 h
    } cases[] = {
        {"Ctrl+C", Qt::Key_C, "\x03", ctrl, "\x03", "\x03"},
        {"Ctrl+A", Qt::Key_A, "\x01", ctrl, "\x01", "\x01"},
        {"Ctrl+S", Qt::Key_S, "\x13", ctrl, "\x13", "\x13"},
        {"Up", Qt::Key_Up, "", {}, "\x1b[A", "\x1bOA"},
        {"Down", Qt::Key_Down, "", {}, "\x1b[B", "\x1bOB"},
        {"Right", Qt::Key_Right, "", {}, "\x1b[C", "\x1bOC"},
        {"Left", Qt::Key_Left, "", {}, "\x1b[D", "\x1bOD"},
        {"Home", Qt::Key_Home, "", {}, "\x1b[H", "\x1bOH"},
        {"End", Qt::Key_End, "", {}, "\x1b[F", "\x1bOF"},
        {"Insert", Qt::Key_Insert, "", {}, "\x1b[2~", "\x1b[2~"},
        {"Delete", Qt::Key_Delete, "\x7f", {}, "\x1b[3~", "\x1b[3~"},
        {"Page Up", Qt::Key_PageUp, "", {}, "\x1b[5~", "\x1b[5~"},
        {"Page Down", Qt::Key_PageDown, "", {}, "\x1b[6~", "\x1b[6~"},
        {"F1", Qt::Key_F1, "", {}, "\x1bOP", "\x1bOP"},
        {"F5", Qt::Key_F5, "", {}, "\x1b[15~", "\x1b[15~"},
        {"F12", Qt::Key_F12, "", {}, "\x1b[24~", "\x1b[24~"},
        {"Tab", Qt::Key_Tab, "\t", {}, "\t", "\t"},
        {"Backspace", Qt::Key_Backspace, "\b", {}, "\x7f", "\x7f"},
        {"Enter", Qt::Key_Return, "\r", {}, "\r", "\r"},
        {"a", Qt::Key_A, "a", {}, "a", "a"},
    };
    for (const bool application : {false, true}) {
        Receive(application ? "\x1b[?1h" : "\x1b[?1l");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (application ? " (application)" : ""));
            FocusConsole();
            Key(c.key, c.text, 0, c.modifiers);
            EXPECT_EQ(SentBeforeMarker(device), application ? c.application : c.normal);
            EXPECT_TRUE(QApplication::focusWidget() == Form().Memo1) << "the key kept the focus";
        }
    }
    Form().BackspaceDel1->setChecked(false);
    Key(Qt::Key_Backspace, "\b");
    EXPECT_EQ(SentBeforeMarker(device), "\b");

    // Ctrl+C went to the device, the console kept its text; Clear All is
    // Ctrl+Shift+K now.
    Receive("kept");
    Key(Qt::Key_C, "\x03", 0, ctrl);
    EXPECT_EQ(SentBeforeMarker(device), "\x03");
    EXPECT_EQ(Console(), "kept");
    Key(Qt::Key_K, "", 0, ctrl | Qt::ShiftModifier);
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(SentBeforeMarker(device), "");
    EXPECT_TRUE(Shown().shown.empty());

    // Unticked, the keys are the console's again.
    Form().TerminalKeys_Check->setChecked(false);
    Receive("text");
    Key(Qt::Key_C, "\x03", 0, ctrl);
    EXPECT_EQ(Console(), "");
    Key(Qt::Key_Up, "");
    Key(Qt::Key_Backspace, "\b");
    EXPECT_EQ(SentBeforeMarker(device), "\b");
}

// With the box ticked and no port opened, one key shows one diagnostic.
TEST_F(ConsoleInput, TerminalKeyWithoutPortShowsOneDiagnostic) {
    Form().TerminalKeys_Check->setChecked(true);
    FocusConsole();
    Key(Qt::Key_Up, "");
    ASSERT_EQ(Shown().Messages().size(), 1);
    EXPECT_TRUE(Shown().Messages()[0].startsWith(QStringLiteral("CharCode:\x1b\n\r")));
}

// Local echo shows what a terminal key sent, at the end of the console.
TEST_F(ConsoleInput, LocalEchoShowsTerminalKeyBytesAtTheEnd) {
    PtyDevice& device = OpenPort();
    Form().TerminalKeys_Check->setChecked(true);
    Form().LocalEcho_Check->setChecked(true);
    Receive("ab");
    Form().Memo1->Select(0, 0);
    FocusConsole();
    Key(Qt::Key_Tab, "\t");
    EXPECT_EQ(device.Receive(1), "\t");
    EXPECT_EQ(Console(), "ab\t");
}

// While the find bar shows only the matching lines, Select All and Copy act
// on those lines; the console's own text and selection are untouched.
TEST_F(ConsoleInput, SelectAllAndCopyActOnTheMatchingLinesWhileTheyAreShown) {
    Form().Memo1->SetText("alpha\r\nbeta ERR\r\ngamma\r\ndelta ERR\r\n");
    Form().FindBar1->Open();
    Form().FindBar1->Box()->setText("ERR");
    Form().FindBar1->FilterBox()->setChecked(true);
    ASSERT_TRUE(Await([&] { return Form().FilterView1->Shown() == 2; }));
    Form().SelectAll1->trigger();
    Form().Copy1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "beta ERR\r\ndelta ERR\r\n");
    EXPECT_EQ(Form().Memo1->SelectedText(), "");
}
