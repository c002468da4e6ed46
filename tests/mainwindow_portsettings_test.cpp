// "Try Port Open" and "Sending" on the "Port Setting" page, against
// pseudo-terminals linked as COM ports.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>

#include "app/Comm.h"
#include "mainwindow/MainWindow.h"
#include "support/FakeCommApi.h"
#include "support/PtyDevice.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Edit.h"
#include "widgets/Memo.h"
#include "widgets/Panel.h"
#include "widgets/RadioGroup.h"
#include "widgets/StatusBar.h"

namespace {

using namespace std::chrono_literals;

const QColor Aqua(0, 255, 255);
const QColor Red(255, 0, 0);

// Item indexes of the page's radio groups.
enum Baud { b9600 = 6, b115200 = 12, b256000 = 14 };
enum DataBits { d7 = 0, d8 = 1 };
enum Parity { pEven = 0, pMark = 1, pNone = 2, pOdd = 3, pSpace = 4 };
enum StopBits { s1 = 0, s15 = 1, s2 = 2 };

// A main window started in an empty directory, with a ports folder of its own
// in which nothing is linked until a test links a device.
class PortSettingsTest : public ::testing::Test {
  protected:
    PortSettingsTest() : previousDir(QDir::currentPath()) {
        QDir::setCurrent(workDir.path());
        form = std::make_unique<TForm1>();
    }
    ~PortSettingsTest() override {
        form.reset();
        QDir::setCurrent(previousDir);
    }

    // A pseudo-terminal linked as COMn; it lives until the window has gone,
    // so the open port never loses its device.
    PtyDevice& Device(int port) {
        devices.push_back(std::make_unique<PtyDevice>(port, &ports));
        return *devices.back();
    }

    void Choose(const QString& port, int baud = b9600, int data = d8, int parity = pNone,
                int stop = s1) {
        form->CommPortNoBox1->setEditText(port);
        form->Boundrate_RBox->SetItemIndex(baud);
        form->RadioGroup1->SetItemIndex(data);
        form->RadioGroup3->SetItemIndex(parity);
        form->RadioGroup2->SetItemIndex(stop);
    }

    // Clicks "Try Port Open" the way a user does; what it raises is shown in
    // the error box.
    void TryPortOpen() { form->TryPortOpenBtn->click(); }

    QString Panel(int index) const { return form->StatusBar1->PanelText(index); }

    QApplication& app = TestApplication();
    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder ports;
    std::vector<std::unique_ptr<PtyDevice>> devices;
    QString previousDir;
    QTemporaryDir workDir;
    std::unique_ptr<TForm1> form;
};

TEST_F(PortSettingsTest, OpensComThreeAndReportsItsLine) {
    PtyDevice& device = Device(3);
    Choose("COM3");
    TryPortOpen();
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->Errors().join("; ").toStdString();
    EXPECT_TRUE(form->Comm1->Connected());
    EXPECT_TRUE(form->FPortOpened);
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Open Com3 Success");
    EXPECT_EQ(form->PortStatusPanel->Color(), Aqua);
    EXPECT_EQ(Panel(1), "Com3 9600 8-N-1");
    EXPECT_EQ(Panel(0), "Ready");
    EXPECT_EQ(form->FLineSummary, "9600 8-N-1");
    EXPECT_EQ(device.Line().BaudRate, 9600u);
}

// Each click closes the open port and opens it again with the page's current
// choices; parity follows the item's name, not its position.
TEST_F(PortSettingsTest, ReopeningAppliesTheNewChoices) {
    PtyDevice& device = Device(3);
    struct Case {
        int baud, data, parity, stop;
        const char* summary;
        uint32_t baudRate;
        TCommByteSize byteSize;
        TCommParityBits parityBits;
        TCommStopBits stopBits;
    } cases[] = {
        {b115200, d7, pEven, s2, "115200 7-E-2", 115200, cbs7, cpbEven, csb2},
        {b9600, d7, pEven, s15, "9600 7-E-1.5", 9600, cbs7, cpbEven, csb15},
        {b9600, d8, pMark, s1, "9600 8-M-1", 9600, cbs8, cpbMark, csb1},
        {b9600, d8, pOdd, s1, "9600 8-O-1", 9600, cbs8, cpbOdd, csb1},
        {b256000, d8, pSpace, s1, "256000 8-S-1", 256000, cbs8, cpbSpace, csb1},
    };
    for (const Case& c : cases) {
        Choose("COM3", c.baud, c.data, c.parity, c.stop);
        TryPortOpen();
        ASSERT_TRUE(form->Comm1->Connected()) << c.summary;
        EXPECT_EQ(Panel(1), QStringLiteral("Com3 ") + c.summary);
        EXPECT_EQ(form->Comm1->BaudRate(), c.baudRate) << c.summary;
        EXPECT_EQ(form->Comm1->byteSize(), c.byteSize) << c.summary;
        EXPECT_EQ(form->Comm1->ParityBits(), c.parityBits) << c.summary;
        EXPECT_EQ(form->Comm1->StopBits(), c.stopBits) << c.summary;
        // A pseudo-terminal keeps no parity or data bits; speed and stop
        // bits show what reached the device.
        const TtyLine line = device.Line();
        EXPECT_EQ(line.BaudRate, c.baudRate) << c.summary;
        EXPECT_EQ(line.TwoStopBits, c.stopBits != csb1) << c.summary;
    }
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->Errors().join("; ").toStdString();
}

TEST_F(PortSettingsTest, FlowControlIsExactlyTheTickedBoxes) {
    PtyDevice& device = Device(3);
    Choose("COM3");
    form->CheckBox7->setChecked(true);
    form->CheckBox8->setChecked(true);
    form->CheckBox9->setChecked(true);
    TryPortOpen();
    EXPECT_EQ(form->Comm1->FlowControls(), TCommFlowControls().set());
    EXPECT_TRUE(device.Line().RtsCts);

    form->CheckBox7->setChecked(false);
    form->CheckBox8->setChecked(false);
    form->CheckBox9->setChecked(false);
    TryPortOpen();
    EXPECT_TRUE(form->Comm1->FlowControls().none());
    EXPECT_FALSE(device.Line().RtsCts);
}

// The port number is every digit of the box's text run together.
TEST_F(PortSettingsTest, ThePortNumberIsTheDigitsOfTheText) {
    struct Case {
        const char* text;
        int port;
    } cases[] = {{"COM10", 10}, {"COM03", 3}, {"2-COM5", 25}, {"", 1}, {"port", 1}};
    for (const Case& c : cases) {
        Device(c.port);
        Choose(c.text);
        TryPortOpen();
        EXPECT_EQ(form->Comm1->Port(), c.port) << c.text;
        EXPECT_EQ(form->PortStatusPanel->Caption(),
                  QStringLiteral("Open Com%1 Success").arg(c.port))
            << c.text;
    }
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->Errors().join("; ").toStdString();
}

// A port number that does not fit stops the click before anything else is
// applied: the port stays closed, and the status says so, naming the number
// as typed.
TEST_F(PortSettingsTest, APortNumberThatDoesNotFitStopsBeforeAnythingIsApplied) {
    Device(3);
    Choose("COM3");
    TryPortOpen();
    ASSERT_TRUE(form->FPortOpened);
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {{"COM300", "Range check error"},
                 {"COM256", "Range check error"},
                 {"COM99999999999", "'99999999999' is not a valid integer value"}};
    for (const Case& c : cases) {
        dialogs->shown.clear();
        Choose(c.text, b115200, d7, pEven, s2);
        TryPortOpen();
        EXPECT_EQ(dialogs->Errors(), QStringList{c.error}) << c.text;
        EXPECT_FALSE(form->Comm1->Connected()) << c.text;
        EXPECT_FALSE(form->FPortOpened) << c.text;
        EXPECT_EQ(form->Comm1->Port(), 3) << c.text;
        EXPECT_EQ(form->Comm1->BaudRate(), 9600u) << c.text;
        EXPECT_EQ(form->FDataBitsText, "8") << c.text;
        EXPECT_EQ(Panel(0), "NOT Ready") << c.text;
        EXPECT_EQ(Panel(1), "") << c.text;
        EXPECT_EQ(form->PortStatusPanel->Caption(), "Open Com" + QString(c.text).mid(3) + " Failed")
            << c.text;
        EXPECT_EQ(form->PortStatusPanel->Color(), Red) << c.text;
    }
}

// A port that cannot be opened keeps the new settings in the component; the
// earlier port is closed, and the reports say that the open failed.
TEST_F(PortSettingsTest, AFailedOpenAfterAGoodOneShowsThePortClosed) {
    Device(3);
    Choose("COM3");
    TryPortOpen();
    ASSERT_TRUE(form->FPortOpened);
    for (const char* text : {"COM0", "COM200"}) {
        dialogs->shown.clear();
        Choose(text, b115200, d7, pEven, s2);
        TryPortOpen();
        ASSERT_EQ(dialogs->Errors().size(), 1) << text;
        EXPECT_TRUE(dialogs->Errors()[0].startsWith(QStringLiteral("Open ErrorCode = -1\n") + text +
                                                    " maps to no device now.\n"))
            << dialogs->Errors()[0].toStdString();
        EXPECT_FALSE(form->Comm1->Connected()) << text;
        EXPECT_FALSE(form->FPortOpened) << text;
        EXPECT_EQ(form->Comm1->BaudRate(), 115200u) << text;
        EXPECT_EQ(form->Comm1->ParityBits(), cpbEven) << text;
        EXPECT_EQ(form->FDataBitsText + form->FParityText + form->FStopBitsText, "7E2") << text;
        EXPECT_EQ(form->FLineSummary, "9600 8-N-1") << text;
        EXPECT_EQ(Panel(0), "NOT Ready") << text;
        EXPECT_EQ(Panel(1), "") << text;
        EXPECT_EQ(form->PortStatusPanel->Caption(), "Open Com" + QString(text).mid(3) + " Failed")
            << text;
        EXPECT_EQ(form->PortStatusPanel->Color(), Red) << text;
    }
    EXPECT_EQ(form->Comm1->Port(), 200);
    // The next good open reports success again.
    Choose("COM3");
    TryPortOpen();
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Open Com3 Success");
    EXPECT_EQ(form->PortStatusPanel->Color(), Aqua);
    EXPECT_EQ(Panel(0), "Ready");
}

// "Close Port", from the port page's menu and the console's, closes the port
// and shows it closed.
TEST_F(PortSettingsTest, ClosePortClosesAndShowsItClosed) {
    Device(3);
    for (QAction* close : {form->ClosePort1, form->ClosePort2}) {
        Choose("COM3");
        TryPortOpen();
        ASSERT_TRUE(form->Comm1->Connected());
        EXPECT_EQ(close->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+W")));
        close->trigger();
        EXPECT_TRUE(dialogs->shown.empty());
        EXPECT_FALSE(form->Comm1->Connected());
        EXPECT_FALSE(form->FPortOpened);
        EXPECT_EQ(form->PortStatusPanel->Caption(), "Closed Com3");
        EXPECT_EQ(Panel(0), "NOT Ready");
        EXPECT_EQ(Panel(1), "");
    }
}

TEST_F(PortSettingsTest, AGroupWithoutSelectionLeavesItsPartOfTheSummaryEmpty) {
    Device(3);
    Choose("COM3");
    form->RadioGroup1->SetItemIndex(-1);
    TryPortOpen();
    EXPECT_EQ(Panel(1), "Com3 9600 -N-1");
    EXPECT_EQ(form->Comm1->byteSize(), cbs8);  // the component's own
}

TEST_F(PortSettingsTest, SendingWritesTheTestStringWithLineFeedBeforeReturn) {
    PtyDevice& device = Device(3);
    Choose("COM3");
    TryPortOpen();
    ASSERT_TRUE(form->FPortOpened);
    struct Case {
        const char* text;
        bool lf, cr;
        std::string sent;
    } cases[] = {
        {"Test String", true, true, "Test String\n\r"},
        {" Test String ", false, false, " Test String "},
        {"AT", false, true, "AT\r"},
        {"", true, false, "\n"},
    };
    for (const Case& c : cases) {
        form->Edit3->setText(c.text);
        form->CheckBox10->setChecked(c.lf);
        form->CheckBox11->setChecked(c.cr);
        form->Button4->click();
        EXPECT_EQ(device.Receive(c.sent.size()), c.sent);
    }
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->Errors().join("; ").toStdString();
    EXPECT_EQ(form->Memo1->Text(), "");
}

TEST_F(PortSettingsTest, SendingNothingOnAnOpenPortSendsAndReportsNothing) {
    PtyDevice& device = Device(3);
    Choose("COM3");
    TryPortOpen();
    form->Edit3->setText("");
    form->Button4->click();
    EXPECT_EQ(device.ReceiveUntilQuiet(200ms), "");
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(PortSettingsTest, SendingOnAClosedPortIsAnError) {
    PtyDevice& device = Device(3);
    form->Edit3->setText("Test String");
    form->Button4->click();
    EXPECT_EQ(dialogs->Errors(), QStringList{"Communication was not started"});
    EXPECT_EQ(device.ReceiveUntilQuiet(200ms), "");
}

// "Other:" takes any rate: while it holds one the group shows no selection,
// the line runs at that rate (read back from the device's side), and picking
// a rate of the group empties it again.
TEST_F(PortSettingsTest, OtherRateOpensTheLineAtAnyRate) {
    PtyDevice& device = Device(3);
    Choose("COM3", b115200);
    for (const uint32_t rate : {230400u, 921600u, 1500000u, 250000u, 1843200u, 4000000u, 300u}) {
        SCOPED_TRACE(rate);
        form->OtherRate_Box->setEditText(QString::number(rate));
        EXPECT_EQ(form->Boundrate_RBox->ItemIndex(), -1);
        TryPortOpen();
        ASSERT_TRUE(form->Comm1->Connected());
        EXPECT_EQ(device.Line().BaudRate, rate);
        EXPECT_EQ(Panel(1), QStringLiteral("Com3 %1 8-N-1").arg(rate));
    }
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->Errors().join("; ").toStdString();

    // The drop-down offers the common higher rates.
    EXPECT_EQ(form->OtherRate_Box->itemText(form->OtherRate_Box->findText("921600")), "921600");
    form->OtherRate_Box->setCurrentIndex(form->OtherRate_Box->findText("1500000"));
    EXPECT_EQ(form->OtherRate(), 1500000u);
    EXPECT_EQ(form->Boundrate_RBox->ItemIndex(), -1);

    form->Boundrate_RBox->SetItemIndex(b9600);
    EXPECT_EQ(form->OtherRate_Box->currentText(), "");
    TryPortOpen();
    EXPECT_EQ(device.Line().BaudRate, 9600u);
    EXPECT_EQ(Panel(1), "Com3 9600 8-N-1");
}

// A text that is no rate stops the click before the port opens.
TEST_F(PortSettingsTest, OtherRateThatIsNoRateIsRefused) {
    Device(3);
    Choose("COM3");
    for (const char* text : {"0", "2147483648", "99999999999"}) {
        dialogs->shown.clear();
        form->OtherRate_Box->setEditText(text);
        TryPortOpen();
        EXPECT_EQ(dialogs->Errors(),
                  QStringList{QStringLiteral("'%1' is not a baud rate: give a whole number from 1 "
                                             "to 2147483647")
                                  .arg(text)});
        EXPECT_FALSE(form->Comm1->Connected()) << text;
        EXPECT_EQ(Panel(0), "NOT Ready") << text;
    }
}

// A driver that rounds a rate beyond 3%, or refuses it and keeps its old
// one, leaves the port open at what it gave, and a message says so; one
// within 3% (a UART clock's usual rounding) is taken silently.
TEST_F(PortSettingsTest, ARateTheDriverCannotMakeOpensWithAMessage) {
    auto driver = std::make_shared<FakeCommApi>();
    driver->SetDriverRate([](DWORD asked) -> DWORD {
        switch (asked) {
            case 1234567:
                return 1000000;  // rounded to what its clock divides into
            case 921600:
                return 905000;  // 1.8% off
            case 7000000:
                return 9600;  // refused: the old rate stays
            default:
                return asked;
        }
    });
    form->Comm1 = std::make_unique<TComm>(nullptr, driver);
    Choose("COM3");
    struct Case {
        uint32_t rate;
        const char* summary;
        const char* message;  // nullptr: none
    } cases[] = {
        {1234567, "Com3 1000000 8-N-1",
         "Com3 is open at 1000000 baud, not at the 1234567 baud asked: its driver cannot make "
         "that rate (19.0% off; more than 3% off garbles characters)."},
        {921600, "Com3 921600 8-N-1", nullptr},
        {7000000, "Com3 9600 8-N-1",
         "Com3 is open at 9600 baud, not at the 7000000 baud asked: its driver cannot make that "
         "rate (99.9% off; more than 3% off garbles characters)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        dialogs->shown.clear();
        form->OtherRate_Box->setEditText(QString::number(c.rate));
        TryPortOpen();
        EXPECT_TRUE(form->Comm1->Connected());
        EXPECT_EQ(Panel(1), c.summary);
        EXPECT_EQ(dialogs->Messages(), c.message ? QStringList{c.message} : QStringList{});
        EXPECT_EQ(dialogs->Errors(), QStringList{});
    }
}

}  // namespace
