// Opening the Character Edit Box from the console: the first character typed
// in "Character Edit Box Mode" after the port was opened, and the console
// strip's click.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>

#include "LineEditBox.h"
#include "platform/ByteLineEdit.h"
#include "platform/Memo.h"
#include "platform/Panel.h"
#include "support/ConsoleFixture.h"

namespace {

class EditBoxOpening : public ConsoleFixture {
  protected:
    // The user comes back to the console: its window active, the focus in it.
    void BackToConsole() {
        Form().activateWindow();
        Form().Memo1->setFocus();
        QApplication::processEvents();
    }

    // A left click on the console strip, beside its check boxes.
    void ClickStrip() {
        TPanel* strip = Form().Panel1;
        const QPoint spot(strip->width() - 4, strip->height() / 2);
        ASSERT_EQ(strip->childAt(spot), nullptr);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, spot, strip->mapToGlobal(spot), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(strip, &click);
        }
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

    ClickStrip();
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
