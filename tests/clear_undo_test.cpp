// "Clear All" that can be undone: the console's (menu, Ctrl+C, the device's
// clear) and the dump list's, the note in the status bar, the one-time hint
// about Ctrl+C, and what forgets the kept text.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <chrono>
#include <functional>
#include <string>

#include "support/Await.h"
#include "support/ConsoleFixture.h"
#include "terminal/TerminalView.h"
#include "widgets/Memo.h"
#include "widgets/StatusBar.h"

namespace {

constexpr unsigned kScanC = 54;
constexpr unsigned kScanK = 45;
constexpr unsigned kScanZ = 52;

class ClearUndo : public ConsoleFixture {
  protected:
    QString Note() { return Form().StatusBar1->NoteText(); }
    void CtrlKey(int key, unsigned scan, Qt::KeyboardModifiers more = Qt::NoModifier) {
        const char code = static_cast<char>(key - Qt::Key_A + 1);
        Key(key, QString::fromLatin1(&code, 1), scan, Qt::ControlModifier | more);
    }
};

}  // namespace

// Every way of clearing keeps the text, every way of undoing puts it back in
// front of what arrived since, with its colours; the status bar says how.
TEST_F(ClearUndo, ConsoleTextComesBackInFrontOfWhatCameSince) {
    const struct {
        const char* name;
        std::function<void()> clear;
    } clears[] = {
        {"the menu", [this] { Form().ClearAll1->trigger(); }},
        {"Ctrl+C", [this] { CtrlKey(Qt::Key_C, kScanC); }},
        {"the device's ESC [ 2 J", [this] { Receive("\x1b[2J"); }},
        {"the device's clear", [this] { Receive("\x1b[H\x1b[2J\x1b[3J"); }},
        {"the device's ESC *", [this] { Receive("\x1b*"); }},
    };
    const struct {
        const char* name;
        std::function<void()> undo;
    } undos[] = {
        {"the menu", [this] { Form().UndoClear1->trigger(); }},
        {"Ctrl+Z", [this] { CtrlKey(Qt::Key_Z, kScanZ); }},
    };
    for (const auto& clear : clears) {
        for (const auto& undo : undos) {
            SCOPED_TRACE(std::string(clear.name) + ", undone by " + undo.name);
            Form().Memo1->Clear();
            Form().Memo1->ForgetCleared();
            Receive("\x1b[31mboot\x1b[0m log\r\n~ # ");
            clear.clear();
            EXPECT_EQ(Console(), "");
            EXPECT_EQ(Note(), "Console cleared — Ctrl+Z brings it back");
            Receive("ls\r\nbin\r\n");
            undo.undo();
            EXPECT_EQ(Console(), "boot log\r\n~ # \r\nls\r\nbin\r\n");
            EXPECT_EQ(Form().Memo1->Buffer().AttrAt({0, 0}).foreground, TextAttr::Indexed(1));
            EXPECT_EQ(Form().Memo1->Buffer().AttrAt({0, 5}), TextAttr{});
            EXPECT_EQ(Caption(), "Caret : X=3 Y=4");
            // Once undone, nothing more comes back.
            undo.undo();
            EXPECT_EQ(Console(), "boot log\r\n~ # \r\nls\r\nbin\r\n");
        }
    }
    EXPECT_TRUE(Shown().Errors().isEmpty());
    EXPECT_TRUE(Shown().Messages().isEmpty());
}

// The next clear keeps only its own text; a clear of an empty console (the
// second half of what `clear` sends) keeps what the earlier one kept.
TEST_F(ClearUndo, TheNextClearReplacesWhatWasKept) {
    Receive("one\r\n\x1b[2J");
    Receive("two\r\n\x1b[2J");
    Form().UndoClear1->trigger();
    EXPECT_EQ(Console(), "two\r\n");
    Receive("\x1b[2J\x1b[3J");
    Form().ClearAll1->trigger();
    Form().UndoClear1->trigger();
    EXPECT_EQ(Console(), "two\r\n");
}

// The dump list's text comes back the same way, its line in progress going
// on after the text that came since.
TEST_F(ClearUndo, DumpListTextComesBack) {
    Form().StartDump();
    ASSERT_TRUE(Form().FDumpActive);
    Receive("AB");
    Form().ClearAll2->trigger();
    EXPECT_EQ(Form().Memo2->Text(), "");
    EXPECT_EQ(Note(), "Dump list cleared — Ctrl+Z brings it back");
    Receive("C");
    Form().PageControl1->setCurrentWidget(Form().TabSheet2);
    Form().Memo2->setFocus();
    CtrlKey(Qt::Key_Z, kScanZ);
    // The line in progress at the clear went on after it: one line again.
    EXPECT_EQ(Form().Memo2->LineCount(), 1);
    EXPECT_EQ(Form().Memo2->Line(0).substr(0, 12), "41 42 43    ");
    Receive("D");
    EXPECT_EQ(Form().Memo2->LineCount(), 1);
    EXPECT_EQ(Form().Memo2->Line(0).substr(0, 12), "41 42 43 44 ");
    // Cleared at a line's end, the lines stay apart.
    Receive(std::string(12, 'x'));
    Form().ClearAll2->trigger();
    Receive("E");
    Form().UndoClear2->trigger();
    EXPECT_EQ(Form().Memo2->LineCount(), 2);
    EXPECT_EQ(Form().Memo2->Line(1).substr(0, 3), "45 ");
    // The console's text is not the dump list's.
    EXPECT_EQ(Console(), "ABCD" + std::string(12, 'x') + "E");
}

// The first Ctrl+C of a session with the port open says once how to send it
// to the device; the port's next open forgets the kept text and says it again.
TEST_F(ClearUndo, FirstCtrlCOfASessionSaysHowToSendIt) {
    OpenPort();
    Receive("abc");
    Form().ClearAll1->trigger();
    EXPECT_EQ(Note(), "Console cleared — Ctrl+Z brings it back");
    Receive("def");
    CtrlKey(Qt::Key_C, kScanC);
    EXPECT_TRUE(Note().contains("tick \"Terminal Keys\" to send Ctrl+C to the device"))
        << Note().toStdString();
    Receive("ghi");
    CtrlKey(Qt::Key_C, kScanC);
    EXPECT_EQ(Note(), "Console cleared — Ctrl+Z brings it back");
    EXPECT_TRUE(Form().Memo1->HasCleared());

    Form().TryPortOpenBtn->click();
    ASSERT_TRUE(Form().FPortOpened);
    EXPECT_FALSE(Form().Memo1->HasCleared());
    Form().UndoClear1->trigger();
    EXPECT_EQ(Console(), "");
    Receive("jkl");
    CtrlKey(Qt::Key_C, kScanC);
    EXPECT_TRUE(Note().contains("Terminal Keys")) << Note().toStdString();
}

// The note is a sentence, wider than any panel of the designed window: it
// shows over every panel but the first, up to the last one shown, and goes
// when its time is up, leaving the panels' own texts.
TEST_F(ClearUndo, TheNoteShowsOverThePanelsAndGoes) {
    Form().show();
    ASSERT_TRUE(Await([this] { return Form().isVisible(); }, std::chrono::seconds(5)));
    const TStatusBar& bar = *Form().StatusBar1;
    Receive("boot log");
    Form().ClearAll1->trigger();
    QLabel* note = nullptr;
    for (QLabel* label : bar.findChildren<QLabel*>()) {
        if (label->accessibleDescription() == "StatusNote") {
            note = label;
        }
    }
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->geometry().left(), bar.Panel(1)->geometry().left());
    EXPECT_EQ(note->geometry().right(), bar.Panel(4)->geometry().right());
    EXPECT_EQ(note->text(), "Console cleared — Ctrl+Z brings it back");
    ASSERT_TRUE(Await([&] { return !note->isVisible(); }, std::chrono::seconds(10)));
    EXPECT_EQ(Note(), "");
    EXPECT_EQ(bar.PanelText(0), "NOT Ready");
}

// With the console's keys the device's, Clear All and its undo are
// Ctrl+Shift+K and Ctrl+Shift+Z, and the note names the key.
TEST_F(ClearUndo, TerminalKeysMoveUndoToCtrlShiftZ) {
    PtyDevice& device = OpenPort();
    Form().TerminalKeys_Check->setChecked(true);
    Receive("abc");
    CtrlKey(Qt::Key_K, kScanK, Qt::ShiftModifier);
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(Note(), "Console cleared — Ctrl+Shift+Z brings it back");
    CtrlKey(Qt::Key_Z, kScanZ, Qt::ShiftModifier);
    EXPECT_EQ(Console(), "abc");
    // Ctrl+Z itself is the device's.
    CtrlKey(Qt::Key_Z, kScanZ);
    Type("z");
    EXPECT_EQ(device.Receive(2), "\x1az");
    EXPECT_EQ(Console(), "abc");
}

// In Terminal Mode, Clear All empties the screen and the scrollback; undone,
// both come back as lines in front of the scrollback, the screen as it is now
// below them.
TEST_F(ClearUndo, TerminalModeClearsTheScreenAndTheScrollback) {
    Form().TerminalMode_Check->setChecked(true);
    std::string lines;
    for (int i = 0; i < 60; ++i) {
        lines += "line " + std::to_string(i) + "\r\n";
    }
    Receive(lines + "\x1b[32m$\x1b[0m ");
    ASSERT_GT(Form().Terminal1->Model().ScrollbackLines(), 0u);
    Form().ClearAll1->trigger();
    EXPECT_EQ(Form().Terminal1->Model().ScrollbackLines(), 0u);
    EXPECT_EQ(Form().Terminal1->Model().PlainText(), "\r\n");
    EXPECT_EQ(Note(), "Terminal cleared — Ctrl+Shift+Z brings it back");
    Receive("ls\r\nbin\r\n");
    CtrlKey(Qt::Key_Z, kScanZ, Qt::ShiftModifier);
    const TerminalModel& model = Form().Terminal1->Model();
    EXPECT_EQ(model.PlainText(), lines + "$\r\nls\r\nbin\r\n\r\n");
    // The prompt kept its colour.
    EXPECT_EQ(model.Scrollback().AttrAt({60, 0}).foreground, TextAttr::Indexed(2));
    // Nothing more comes back.
    Form().UndoClear1->trigger();
    EXPECT_EQ(model.PlainText(), lines + "$\r\nls\r\nbin\r\n\r\n");
}
