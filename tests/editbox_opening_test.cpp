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

// Typing opens the box once; after it was closed only the strip brings it
// back, and typing still sends nothing.
TEST_F(EditBoxOpening, TypingOpensOnceThenOnlyTheStripReopens) {
    PtyDevice& device = OpenPort();
    Form().CheckBox2->setChecked(true);
    Type("a");
    EXPECT_TRUE(box.isVisible());
    EXPECT_TRUE(Form().FEditBoxShown);
    EXPECT_EQ(box.focusWidget(), box.Edit1);
    EXPECT_EQ(box.Edit1->Text(), "");  // the typed character is not put into the box

    box.close();
    BackToConsole();
    Type("b");
    EXPECT_FALSE(box.isVisible());

    ClickConsoleStrip(Form());
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(device.ReceiveUntilQuiet(), "");
    EXPECT_TRUE(Shown().shown.empty());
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
