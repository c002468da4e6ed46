// The Character Edit Box: composing a line of any bytes, its preview, sending
// it to a pseudo-terminal linked as a COM port, and how the main window opens
// the box.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>

#include "app/Comm.h"
#include "mainwindow/LineEditBox.h"
#include "mainwindow/MainWindow.h"
#include "support/Await.h"
#include "support/ConsoleStrip.h"
#include "support/PtyDevice.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"
#include "widgets/ByteLineEdit.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Panel.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

const char* const kCaptions[32] = {
    "00 NUL", "01 SOH", "02 STX", "03 ETX", "04 EOT", "05 ENQ", "06 ACK", "07 BEL",
    "08 BS",  "09 HT",  "0A LF",  "0B VT",  "0C FF",  "0D CR",  "OE SO",  "0F SI",
    "10 DLE", "11 DC1", "12 DC2", "13 DC3", "14 DC4", "15 NAK", "16 SYN", "17 ETB",
    "18 CAN", "19 EM",  "1A SUB", "1B ESC", "1C FS",  "1D GS",  "1E RS",  "1F US",
};

// Both windows as the program creates them, started in an empty directory,
// with a ports folder of their own and a device linked as COM3. The device
// outlives the windows: one that vanished under an open port would be
// reported, rightly, in the error box.
class EditBoxTest : public ::testing::Test {
  protected:
    EditBoxTest() : previousDir(QDir::currentPath()) {
        QDir::setCurrent(workDir.path());
        form1 = std::make_unique<TForm1>();
        form2 = std::make_unique<TForm2>();
    }
    ~EditBoxTest() override {
        EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join('\n').toStdString();
        form2.reset();
        form1.reset();
        QDir::setCurrent(previousDir);
    }

    // "Try Port Open" on the device, the way a user does it.
    void OpenPort() {
        form1->CommPortNoBox1->setEditText(QString("COM%1").arg(device.Port()));
        form1->TryPortOpenBtn->click();
        ASSERT_TRUE(form1->FPortOpened);
    }

    QPushButton* CodeButton(int code) const { return form2->CodeButtons[code]; }
    std::string Line() const { return form2->Edit1->Text(); }
    QString Preview() const { return form2->Panel1->text(); }

    QApplication& app = TestApplication();
    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder ports;
    PtyDevice device{3, &ports};
    QString previousDir;
    QTemporaryDir workDir;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
};

// --- The window --------------------------------------------------------------

TEST_F(EditBoxTest, StartsHiddenEmptyAndChecking) {
    EXPECT_FALSE(form2->isVisible());
    EXPECT_EQ(form2->windowTitle(), "Character Edit Box ");
    EXPECT_EQ(form2->size(), QSize(391, 254));
    EXPECT_EQ(Line(), "");
    EXPECT_EQ(Preview(), "");
    EXPECT_TRUE(form2->CheckBox1->isChecked());
    EXPECT_FALSE(form2->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form2->windowFlags() & Qt::WindowMaximizeButtonHint);
}

// Each button's code is its place in the tab order less one, whatever its
// caption says: "OE SO" appends 0x0E.
TEST_F(EditBoxTest, EachCodeButtonAppendsItsCode) {
    for (int code = 0; code < 32; ++code) {
        QPushButton* button = CodeButton(code);
        EXPECT_EQ(button->text(), kCaptions[code]);
        EXPECT_EQ(button->geometry(), QRect(8 + 64 * (code % 6), 64 + 32 * (code / 6), 57, 25))
            << kCaptions[code];
        form2->Edit1->SetText("x");
        button->click();
        EXPECT_EQ(Line(), "x"s + static_cast<char>(code)) << kCaptions[code];
    }
}

TEST_F(EditBoxTest, TabWalksTheControlsInDesignOrder) {
    std::vector<QWidget*> expected{form2->Edit1};
    for (QPushButton* button : form2->CodeButtons) {
        expected.push_back(button);
    }
    expected.insert(expected.end(), {form2->Button33, form2->Button34, form2->CheckBox1});
    std::vector<QWidget*> walked;
    QWidget* widget = form2->Edit1;
    do {
        if (widget->focusPolicy() & Qt::TabFocus) {
            walked.push_back(widget);
        }
        widget = widget->nextInFocusChain();
    } while (widget != form2->Edit1);
    EXPECT_EQ(walked, expected);
}

// --- Composing ---------------------------------------------------------------

TEST_F(EditBoxTest, CarriageReturnThenLineFeedPreviewsBoth) {
    CodeButton(0x0D)->click();
    CodeButton(0x0A)->click();
    EXPECT_EQ(Line(), "\r\n");
    EXPECT_EQ(Preview(), "0D 0A ");
}

// The code goes to the end of the line wherever the caret was, and the focus
// goes back to the line so typing carries on after it.
TEST_F(EditBoxTest, CodesAreAppendedAtTheEndAndFocusReturnsToTheLine) {
    form2->show();
    form2->activateWindow();
    form2->Edit1->SetText("AB");
    form2->Edit1->SetCursorPosition(0);
    CodeButton(0x00)->setFocus();
    CodeButton(0x00)->click();
    EXPECT_EQ(Line(), "AB\0"s);
    EXPECT_EQ(Preview(), "41 42 00 ");
    EXPECT_EQ(form2->focusWidget(), form2->Edit1);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "C");
    QApplication::sendEvent(form2->Edit1, &key);
    EXPECT_EQ(Line(), "AB\0C"s);
    EXPECT_EQ(Preview(), "41 42 00 43 ");
}

TEST_F(EditBoxTest, ClearEmptiesLineAndPreview) {
    form2->Edit1->SetText("A\x1B");
    EXPECT_EQ(Preview(), "41 1B ");
    form2->Button34->click();
    EXPECT_EQ(Line(), "");
    EXPECT_EQ(Preview(), "");
}

TEST_F(EditBoxTest, ClosingOnlyHidesAndKeepsTheLine) {
    form2->show();
    form2->Edit1->SetText("keep\x03");
    form2->CheckBox1->setChecked(false);
    EXPECT_TRUE(form2->close());
    EXPECT_FALSE(form2->isVisible());
    form2->show();
    EXPECT_EQ(Line(), "keep\x03");
    EXPECT_FALSE(form2->CheckBox1->isChecked());
}

// --- Sending -----------------------------------------------------------------

TEST_F(EditBoxTest, CheckWithAnEmptyLineAsksAloneAndSendsNothing) {
    OpenPort();
    dialogs->confirmAnswers.push_back(true);
    form2->Button33->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, ScriptedDialogs::Shown::Kind::Confirm);
    EXPECT_EQ(dialogs->shown[0].text, "Self Checking\r");
    EXPECT_EQ(device.ReceiveUntilQuiet(), "");
}

TEST_F(EditBoxTest, CheckListsTheLineAndSendsOnlyOnOk) {
    OpenPort();
    form2->Edit1->SetText("A\r");
    dialogs->confirmAnswers = {false, true};
    form2->Button33->click();
    EXPECT_EQ(device.ReceiveUntilQuiet(), "");
    form2->Button33->click();
    EXPECT_EQ(device.Receive(2), "A\r");
    EXPECT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].text, "Self Checking\r41 0D ");
    EXPECT_EQ(Line(), "A\r");  // kept, to be sent again
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_F(EditBoxTest, UncheckedAndNotConnectedDoesNothingVisible) {
    form2->CheckBox1->setChecked(false);
    form2->Edit1->SetText("abc");
    form2->Button33->click();
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(Line(), "abc");
}

TEST_F(EditBoxTest, CheckedAndNotConnectedAsksThenSendsNothing) {
    form2->Edit1->SetText("abc");
    form2->Button33->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, "Self Checking\r61 62 63 ");
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

// Every byte the box can compose reaches the device as it is, NUL included,
// with nothing added.
TEST_F(EditBoxTest, LineReachesTheDeviceByteForByte) {
    OpenPort();
    form2->CheckBox1->setChecked(false);
    std::string line = "ab";
    for (int code = 0; code < 32; ++code) {
        line += static_cast<char>(code);
    }
    line += "\x7F\x80\xFF";
    form2->Edit1->SetText(line);
    form2->Button33->click();
    EXPECT_EQ(device.Receive(line.size()), line);
    EXPECT_EQ(device.ReceiveUntilQuiet(), "");
}

// The send handles waiting window messages before it writes; a key typed
// into the line meanwhile must not change what goes out.
TEST_F(EditBoxTest, EditingDuringTheSendDoesNotChangeWhatIsSent) {
    OpenPort();
    form2->CheckBox1->setChecked(false);
    form2->Edit1->SetText("12\0"s);
    QApplication::postEvent(form2->Edit1,
                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier));
    QApplication::postEvent(form2->Edit1,
                            new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
    form2->Button33->click();
    EXPECT_EQ(device.Receive(3), "12\0"s);
    EXPECT_EQ(device.ReceiveUntilQuiet(), "");
    EXPECT_EQ(Line(), "12x");
}

// A line longer than the component's output queue is refused by the send;
// the error box reports it and the line stays to be shortened.
TEST_F(EditBoxTest, LineTooLongForTheQueueIsReportedAndKept) {
    OpenPort();
    form2->CheckBox1->setChecked(false);
    const std::string line(form1->Comm1->OutQueueSize() + 1, 'L');
    form2->Edit1->SetText(line);
    form2->Button33->click();
    EXPECT_EQ(dialogs->Errors(), QStringList{"It is too long transmission data."});
    dialogs->shown.clear();
    EXPECT_EQ(Line(), line);
    EXPECT_EQ(device.ReceiveUntilQuiet(), "");
}

// --- Accessibility -----------------------------------------------------------

TEST_F(EditBoxTest, ControlsAreReachableByCaptionOrDesignerName) {
    form2->Edit1->SetText("A\0"s);
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(form2->Edit1);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(QAccessible::Description), "Edit1");
    ASSERT_NE(edit->textInterface(), nullptr);
    EXPECT_EQ(edit->textInterface()->text(0, 2), QString("A") + QChar(0x2400));

    QAccessibleInterface* preview = QAccessible::queryAccessibleInterface(form2->Panel1);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->text(QAccessible::Name), "41 00 ");
    EXPECT_EQ(preview->text(QAccessible::Description), "Panel1");

    struct Named {
        QWidget* control;
        QString name;
    } named[] = {{CodeButton(0x0E), "OE SO"},
                 {form2->Button33, "Sending"},
                 {form2->Button34, "Clear"},
                 {form2->CheckBox1, "Check"}};
    for (const Named& n : named) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(n.control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->text(QAccessible::Name), n.name);
    }
}

// --- Opening from the main window ---------------------------------------------

TEST_F(EditBoxTest, StripClickOpensOnlyInEditBoxMode) {
    form1->show();
    ClickConsoleStrip(*form1);
    EXPECT_FALSE(form2->isVisible());
    form1->CheckBox2->setChecked(true);
    ClickConsoleStrip(*form1);
    EXPECT_TRUE(form2->isVisible());
    EXPECT_TRUE(form1->FEditBoxShown);
}

}  // namespace
