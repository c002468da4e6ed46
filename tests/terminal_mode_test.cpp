// "Terminal Mode" on the console page: the terminal in the console's place,
// the same received bytes for the dump and the log, keys and answers to the
// port, the title, bell and size in the status bar, and Save to File and Find
// on the terminal's plain text.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <string>

#include "app/Comm.h"
#include "find/FindBar.h"
#include "support/Await.h"
#include "support/ConsoleFixture.h"
#include "terminal/TerminalView.h"
#include "widgets/Memo.h"
#include "widgets/StatusBar.h"

namespace {

class TerminalMode : public ConsoleFixture {
  protected:
    // Ticks "Terminal Mode" and waits for the keyboard focus in the terminal.
    void Tick() {
        Form().TerminalMode_Check->setChecked(true);
        ASSERT_TRUE(Await([this] { return QApplication::focusWidget() == Form().Terminal1; }));
    }
    std::string TerminalText() { return Form().Terminal1->Model().PlainText(); }
    QString StatusPanel5() { return Form().StatusBar1->PanelText(5); }

    // What the program sent to the device: the terminal's bytes go out on a
    // later turn of the event loop, so it runs meanwhile.
    std::string Sent(PtyDevice& device, size_t count) {
        std::string sent;
        Await([&] {
            sent += device.Receive(count - sent.size(), std::chrono::milliseconds(1));
            return sent.size() >= count;
        });
        return sent;
    }

    std::string ReadAll(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll().toStdString();
    }
};

}  // namespace

TEST_F(TerminalMode, ShowsTheTerminalInTheConsolesPlaceAndBothKeepTheirText) {
    EXPECT_FALSE(Form().TerminalMode_Check->isChecked());
    EXPECT_TRUE(Form().Terminal1->isHidden());
    EXPECT_FALSE(Form().TellSize1->isVisible());
    Receive("console line\r\n");

    Tick();
    EXPECT_TRUE(Form().Memo1->isHidden());
    EXPECT_FALSE(Form().Terminal1->isHidden());
    EXPECT_TRUE(Form().TellSize1->isVisible());
    // The window grows so that the least grid shows whole.
    const TerminalView& terminal = *Form().Terminal1;
    ASSERT_TRUE(Await([&] {
        return terminal.viewport()->width() >= 80 * terminal.CharWidth() &&
               terminal.viewport()->height() >= 24 * terminal.LineHeight();
    })) << terminal.viewport()->width()
        << " x " << terminal.viewport()->height();
    EXPECT_GE(terminal.Model().Columns(), 80);
    EXPECT_GE(terminal.Model().Rows(), 24);
    EXPECT_EQ(Form().Terminal1->font(), Form().Memo1->font());
    EXPECT_EQ(Form().Terminal1->palette().color(QPalette::Base),
              Form().Memo1->palette().color(QPalette::Base));
    // Cursor moves and erasing, which the console only approximates.
    Receive("\x1b[1mbold\x1b[m text\r\nabcdef\x1b[3D\x1b[KXY\r\n");
    EXPECT_EQ(TerminalText(), "bold text\r\nabcXY\r\n\r\n");
    EXPECT_EQ(Console(), "console line\r\n");

    Form().TerminalMode_Check->setChecked(false);
    EXPECT_FALSE(Form().Memo1->isHidden());
    EXPECT_TRUE(Form().Terminal1->isHidden());
    EXPECT_FALSE(Form().TellSize1->isVisible());
    Receive("more\r\n");
    EXPECT_EQ(Console(), "console line\r\nmore\r\n");
    Form().TerminalMode_Check->setChecked(true);
    EXPECT_EQ(TerminalText(), "bold text\r\nabcXY\r\n\r\n");
}

TEST_F(TerminalMode, TheDumpAndTheLogGetTheSameBytes) {
    const std::string bytes = "A\x1b[1mB\x1b[m\r\n";
    const QString log = QDir::current().filePath("session.log");
    Shown().fileAnswers.push_back(log);
    Form().LogtoFileClick(Form().LogtoFile1);
    Form().StartDump();
    Tick();

    Receive(bytes);
    EXPECT_EQ(TerminalText(), "AB\r\n\r\n");  // the cursor's row last
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(Form().Memo2->Line(0).substr(0, 32), "41 1B 5B 31 6D 42 1B 5B 6D 0D 0A");
    Form().StopLoggingClick(Form().StopLogging1);
    EXPECT_EQ(ReadAll(log), bytes);
    EXPECT_TRUE(Shown().Errors().isEmpty());
}

// Keys as Terminal Keys sends them, the device's modes included, and the
// terminal's answers to the device's queries, all through the port.
TEST_F(TerminalMode, KeysPastesAndAnswersGoToThePort) {
    PtyDevice& device = OpenPort();
    Tick();
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const struct {
        const char* received;  // what the device sent before the key
        int key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
        std::string sent;
    } cases[] = {
        {"", Qt::Key_A, "a", none, "a"},
        {"", Qt::Key_C, "\x03", Qt::ControlModifier, "\x03"},
        {"", Qt::Key_Backspace, "\b", none, "\x7f"},
        {"", Qt::Key_Up, "", none, "\x1b[A"},
        {"\x1b[?1h", Qt::Key_Up, "", none, "\x1bOA"},
        {"", Qt::Key_Tab, "\t", none, "\t"},
        {"", Qt::Key_Return, "\r", none, "\r"},
        // A cursor position query is answered at once.
        {"\x1b[2;5H\x1b[6n", Qt::Key_B, "b", none, "\x1b[2;5Rb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        Receive(c.received);
        Press(c.key, QString::fromLatin1(c.text), 0, c.modifiers);
        EXPECT_EQ(Sent(device, c.sent.size()), c.sent);
    }

    Form().BackspaceDel1->setChecked(false);
    Press(Qt::Key_Backspace, "\b");
    EXPECT_EQ(Sent(device, 1), "\b");

    // Bracketed paste, once the device asked for it.
    QApplication::clipboard()->setText("ls -l");
    Press(Qt::Key_V, "\x16", 0, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Sent(device, 5), "ls -l");
    Receive("\x1b[?2004h");
    Press(Qt::Key_V, "\x16", 0, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Sent(device, 17), "\x1b[200~ls -l\x1b[201~");
    EXPECT_TRUE(Shown().Errors().isEmpty());
}

// A paste longer than the port's output queue goes whole, in pieces; keys
// without an open port are each reported once.
TEST_F(TerminalMode, ALongPasteGoesWholeAndAClosedPortIsReported) {
    Tick();
    Press(Qt::Key_A, "a");
    ASSERT_TRUE(Await([this] { return Shown().Errors().size() == 1; }));
    EXPECT_EQ(Shown().Errors()[0], "Communication was not started");

    PtyDevice& device = OpenPort();
    std::string text;
    for (int i = 0; text.size() < 3 * size_t{Form().Comm1->OutQueueSize()}; ++i) {
        text += std::to_string(i) + ' ';
    }
    QApplication::clipboard()->setText(QString::fromStdString(text));
    Press(Qt::Key_V, "\x16", 0, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Sent(device, text.size()), text);
    EXPECT_EQ(Shown().Errors().size(), 1);
}

TEST_F(TerminalMode, TitleBellAndSizeShowInTheStatusBar) {
    PtyDevice& device = OpenPort();
    EXPECT_TRUE(Form().StatusBar1->Panel(5)->isHidden());
    Tick();
    EXPECT_FALSE(Form().StatusBar1->Panel(5)->isHidden());
    const QString windowTitle = Form().windowTitle();

    Form().FSizeTimer->stop();
    Receive("\x1b]0;root@board: ~\x07");
    EXPECT_EQ(StatusPanel5(), "root@board: ~");
    EXPECT_EQ(Form().windowTitle(), windowTitle);
    EXPECT_FALSE(Form().StatusBar1->autoFillBackground());

    Receive("\x07");
    EXPECT_TRUE(Form().StatusBar1->autoFillBackground());
    EXPECT_TRUE(Form().FBellTimer->isActive());
    EXPECT_TRUE(Await([this] { return !Form().StatusBar1->autoFillBackground(); }));

    // Resizing shows the new size, and the title again afterwards.
    Form().resize(Form().width() + 10 * Form().Terminal1->CharWidth(), Form().height());
    const TerminalModel& model = Form().Terminal1->Model();
    ASSERT_TRUE(Await([&] { return model.Columns() > 80; }));
    const QString size = QStringLiteral("%1 x %2").arg(model.Columns()).arg(model.Rows());
    EXPECT_EQ(StatusPanel5(), size);
    EXPECT_TRUE(Await([this] { return StatusPanel5() == "root@board: ~"; }));

    Form().TellSize1->trigger();
    const std::string command = "stty rows " + std::to_string(model.Rows()) + " cols " +
                                std::to_string(model.Columns()) + "\r";
    EXPECT_EQ(Sent(device, command.size()), command);
    EXPECT_TRUE(Shown().Errors().isEmpty());
}

// Save to File writes the scrollback and the screen one line a row, Find
// searches that text, and assistive technology reads it.
TEST_F(TerminalMode, SaveToFileFindAndTheAccessibleTextUseThePlainText) {
    Tick();
    std::string expected;
    std::string received;
    for (int i = 1; i <= 60; ++i) {
        received += "line " + std::to_string(i) + "   \r\n";
        expected += "line " + std::to_string(i) + "\r\n";
    }
    Receive(received + "\x1b[31mneedle\x1b[m here");
    expected += "needle here\r\n";
    ASSERT_GT(Form().Terminal1->Model().ScrollbackLines(), 0u);
    EXPECT_EQ(TerminalText(), expected);

    const QString path = QDir::current().filePath("terminal.txt");
    Shown().fileAnswers.push_back(path);
    Form().SavetoFile1->trigger();
    EXPECT_EQ(ReadAll(path), expected);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Form().Terminal1);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->textInterface(), nullptr);
    EXPECT_EQ(accessible->textInterface()->text(0, accessible->textInterface()->characterCount()),
              QString::fromStdString(expected));

    Form().Find1->trigger();
    EXPECT_FALSE(Form().FindBar3->isHidden());
    EXPECT_TRUE(Form().Terminal1->isHidden());
    Form().FindBar3->Box()->setText("needle");
    EXPECT_TRUE(Await([this] { return Form().FindBar3->Place() == "1 of 1"; }))
        << Form().FindBar3->Place().toStdString();
    EXPECT_EQ(Form().TerminalText1->SelectedText(), "needle");
    Form().FindBar3->Close();
    EXPECT_TRUE(Await([this] { return !Form().Terminal1->isHidden(); }));
    EXPECT_TRUE(Form().TerminalText1->isHidden());
    EXPECT_TRUE(Shown().Errors().isEmpty());
}

// Find and Save to File work over the scrollback's own store, not a copy of
// it (after a long session a copy took seconds and as much memory again):
// the find shows the text as it was when opened, lines that arrive
// meanwhile join the scrollback when it closes, and a Clear All meanwhile
// still empties it.
TEST_F(TerminalMode, FindAndSaveBorrowTheScrollbacksStore) {
    Tick();
    std::string received;
    for (int i = 1; i <= 60; ++i) {
        received += "line " + std::to_string(i) + "\r\n";
    }
    Receive(received + "\x1b[7mbar   \x1b[m\r\n\x1b[7mbar   \x1b[m");
    const TerminalModel& model = Form().Terminal1->Model();
    const std::string before = TerminalText();
    const char* store = model.Scrollback().Stored().Data();

    const QString path = QDir::current().filePath("terminal.txt");
    Shown().fileAnswers.push_back(path);
    Form().SavetoFile1->trigger();
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(TerminalText(), before);
    EXPECT_EQ(model.Scrollback().Stored().Data(), store);

    Form().Find1->trigger();
    EXPECT_EQ(Form().TerminalText1->Buffer().Stored().Data(), store);
    EXPECT_EQ(Form().TerminalText1->Text(), before);
    Receive("\r\nline 61\r\nline 62\r\n");
    EXPECT_EQ(Form().TerminalText1->Text(), before);
    Form().FindBar3->Box()->setText("line 5");
    EXPECT_TRUE(Await([this] { return Form().FindBar3->Place() == "1 of 11"; }))
        << Form().FindBar3->Place().toStdString();
    Form().FindBar3->Close();
    EXPECT_TRUE(Await([this] { return !Form().Terminal1->isHidden(); }));
    EXPECT_EQ(TerminalText(), before + "line 61\r\nline 62\r\n\r\n");
    EXPECT_TRUE(Form().TerminalText1->Buffer().Empty());

    Form().Find1->trigger();
    Form().ClearAll1->trigger();
    Receive("line 63\r\n");
    Form().FindBar3->Close();
    EXPECT_TRUE(Await([this] { return !Form().Terminal1->isHidden(); }));
    EXPECT_EQ(model.ScrollbackLines(), 0u);
    EXPECT_EQ(TerminalText(), "line 63\r\n\r\n");
    EXPECT_TRUE(Shown().Errors().isEmpty());
}
