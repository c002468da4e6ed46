// Opening the Character Edit Box from the console: the first character typed
// in "Character Edit Box Mode" after the port was opened, and the console
// strip's click.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>

#include "mainwindow/LineEditBox.h"
#include "support/ConsoleFixture.h"
#include "support/ConsoleStrip.h"
#include "widgets/ByteLineEdit.h"
#include "widgets/Memo.h"
#include "widgets/Panel.h"

namespace {

class EditBoxOpening : public ConsoleFixture {
  protected:
    // The user comes back to the console: its window active, the focus in it.
    void BackToConsole() {
        Form().activateWindow();
        Form().Memo1->setFocus();
        QApplication::processEvents();
    }

    TForm2 box;
};

// Typing opens the box once, with the key typed as its line's first
// character; while it stays open, only the strip brings it to the front and
// typing sends nothing.
TEST_F(EditBoxOpening, TypingOpensOnceWithTheKeyTypedThenOnlyTheStripReopens) {
    PtyDevice& device = OpenPort();
    Form().CheckBox2->setChecked(true);
    Type("a");
    EXPECT_TRUE(box.isVisible());
    EXPECT_TRUE(Form().FEditBoxShown);
    EXPECT_EQ(box.focusWidget(), box.Edit1);
    EXPECT_EQ(box.Edit1->Text(), "a");
    EXPECT_EQ(box.Edit1->CursorPosition(), 1);
    EXPECT_EQ(box.Panel1->Caption(), "61 ");

    box.hide();
    BackToConsole();
    Type("b");
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.Edit1->Text(), "a");

    ClickConsoleStrip(Form());
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(device.ReceiveUntilQuiet(), "");
    EXPECT_TRUE(Shown().shown.empty());
}

// Closing the box with its close button leaves the mode: the console types
// to the device again, and the next time the mode is used typing opens the
// box again.
TEST_F(EditBoxOpening, ClosingTheBoxLeavesTheModeAndTheConsoleTypesAgain) {
    PtyDevice& device = OpenPort();
    Form().CheckBox2->setChecked(true);
    Type("a");
    ASSERT_TRUE(box.isVisible());
    box.close();
    EXPECT_FALSE(Form().CheckBox2->isChecked());
    BackToConsole();
    Type("b");
    EXPECT_EQ(device.Receive(1), "b");

    Form().CheckBox2->setChecked(true);
    Type("c");
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.Edit1->Text(), "ac");
    EXPECT_EQ(device.ReceiveUntilQuiet(), "");
}

TEST_F(EditBoxOpening, TypingBeforeThePortWasOpenedDoesNotOpen) {
    Form().CheckBox2->setChecked(true);
    Type("a");
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(Form().FEditBoxShown);
    EXPECT_EQ(Shown().Messages().size(), 1);  // the key diagnostic instead
}

TEST_F(EditBoxOpening, TypingOutsideEditBoxModeDoesNotOpen) {
    PtyDevice& device = OpenPort();
    Type("a");
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(device.Receive(1), "a");
}

}  // namespace
