// Letting another program use the open port and taking it back, as asked
// from outside the window; the start values of the command line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/Comm.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ReleaseRefused.h"
#include "remote/RunCommand.h"
#include "support/Await.h"
#include "support/PtyDevice.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/ShownToolTip.h"
#include "support/TestApplication.h"
#include "transferwindow/TransferDialog.h"
#include "transferwindow/TransferSession.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Memo.h"
#include "widgets/Panel.h"
#include "widgets/RadioGroup.h"
#include "widgets/StatusBar.h"

namespace {

using namespace std::chrono_literals;

const std::string Released = "Port released for another program\r\n";
const std::string TakenBack = "Port taken back\r\n";

// Another program on the device, holding it as we do: exclusive, locked.
class OtherProgram {
  public:
    explicit OtherProgram(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~OtherProgram() { Close(); }
    bool Holds() const { return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0; }
    void Write(const std::string& bytes) const {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void Close() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
};

// A main window in an empty directory with COM5 open on a pseudo-terminal.
class PortReleaseTest : public ::testing::Test {
  protected:
    PortReleaseTest() : previousDir(QDir::currentPath()) {
        QDir::setCurrent(workDir.path());
        form = std::make_unique<TForm1>();
        form->CommPortNoBox1->setEditText("COM5");
        form->TryPortOpenBtn->click();
    }
    ~PortReleaseTest() override {
        form.reset();
        QDir::setCurrent(previousDir);
    }

    std::string Console() const { return form->Memo1->Text(); }

    QApplication& app = TestApplication();
    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder ports;
    PtyDevice device{5, &ports};
    PtyDevice otherDevice{6, &ports};
    QString previousDir;
    QTemporaryDir workDir;
    std::unique_ptr<TForm1> form;
};

TEST_F(PortReleaseTest, OnlyTheOpenPortIsReleasedByItsNameOrItsDevice) {
    ASSERT_TRUE(form->Comm1->Connected());
    EXPECT_EQ(form->OpenDevicePath().toStdString(), device.SlavePath());
    const QString link = QString::fromStdString(ports.Path()) + "/com5";
    for (const QString& other : {QString("COM6"), QString::fromStdString(otherDevice.SlavePath()),
                                 QString("/dev/null"), QString("nothing"), QString()}) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_FALSE(form->ReleasePort(other));
        EXPECT_TRUE(form->Comm1->Connected());
    }
    EXPECT_TRUE(form->ReleasePort(link));
    EXPECT_FALSE(form->Comm1->IsOpen());
    EXPECT_FALSE(form->FPortOpened);
    EXPECT_EQ(form->OpenDevicePath(), "");
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Released for another program");
    EXPECT_EQ(form->StatusBar1->PanelText(0), "NOT Ready");
    EXPECT_TRUE(OtherProgram(device.SlavePath()).Holds());
    ASSERT_TRUE(Await([&] { return Console() == Released; })) << Console();
    // Asked again, it is still let go of, and said once.
    EXPECT_TRUE(form->ReleasePort("com5"));
    EXPECT_TRUE(dialogs->shown.empty());
}

// What the device sent before the release is shown before the note; what it
// sends after the reclaim, after "Port taken back".
TEST_F(PortReleaseTest, AReclaimOpensThePortAgainOnceTheOtherProgramLetItGo) {
    device.Send("before\r\n");
    ASSERT_TRUE(Await([&] { return Console() == "before\r\n"; }));
    ASSERT_TRUE(form->ReleasePort(QString::fromStdString(device.SlavePath())));

    OtherProgram flasher(device.SlavePath());
    ASSERT_TRUE(flasher.Holds());
    flasher.Write("flashing");
    EXPECT_EQ(device.Receive(8), "flashing");
    EXPECT_THROW(form->ReclaimPort("COM5"), ECommOpenError);
    EXPECT_FALSE(form->Comm1->IsOpen());
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Released for another program");
    flasher.Close();

    EXPECT_FALSE(form->ReclaimPort("COM6"));
    EXPECT_TRUE(form->ReclaimPort("COM5"));
    EXPECT_TRUE(form->Comm1->Connected());
    EXPECT_TRUE(form->FPortOpened);
    EXPECT_EQ(form->OpenDevicePath().toStdString(), device.SlavePath());
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Open Com5 Success");
    EXPECT_EQ(form->StatusBar1->PanelText(0), "Ready");
    device.Send("after\r\n");
    const std::string expected = "before\r\n" + Released + TakenBack + "after\r\n";
    ASSERT_TRUE(Await([&] { return Console() == expected; })) << Console();
    // Held here again: a second reclaim has nothing to do and says so.
    EXPECT_TRUE(form->ReclaimPort("COM5"));
}

// With "Reopen when the device returns" ticked the port comes back by
// itself, once another program has had it and closed it; not before.
TEST_F(PortReleaseTest, TickedThePortIsTakenBackWhenTheOtherProgramClosesIt) {
    form->Reopen_Check->setChecked(true);
    ASSERT_TRUE(form->ReleasePort("COM5"));
    KeepRunningFor(1s);
    EXPECT_FALSE(form->Comm1->IsOpen()) << "taken back before anyone used it";

    {
        OtherProgram flasher(device.SlavePath());
        ASSERT_TRUE(flasher.Holds());
        KeepRunningFor(1s);
        EXPECT_FALSE(form->Comm1->IsOpen());
        flasher.Write("written while released");
        EXPECT_EQ(device.Receive(22), "written while released");
    }
    ASSERT_TRUE(Await([&] { return form->Comm1->Connected(); }));
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Open Com5 Success");
    device.Send("again\r\n");
    ASSERT_TRUE(Await([&] { return Console() == Released + TakenBack + "again\r\n"; }))
        << Console();
    EXPECT_FALSE(form->FReleaseWatch->Watching());
    EXPECT_TRUE(dialogs->shown.empty());
}

// A board that re-enumerates after it was flashed comes back as a new
// device under the same name: that counts as the other program being done.
TEST_F(PortReleaseTest, TickedAPortWhoseDeviceCameBackIsTakenBack) {
    form->Reopen_Check->setChecked(true);
    ASSERT_TRUE(form->ReleasePort("COM5"));
    ASSERT_TRUE(form->FReleaseWatch->Watching());
    device.Vanish();
    KeepRunningFor(500ms);
    EXPECT_FALSE(form->Comm1->IsOpen());
    device.Return();
    ASSERT_TRUE(Await([&] { return form->Comm1->Connected(); }));
    EXPECT_EQ(form->OpenDevicePath().toStdString(), device.SlavePath());
    device.Send("new\r\n");
    ASSERT_TRUE(Await([&] { return Console() == Released + TakenBack + "new\r\n"; })) << Console();
}

// The program the port was released for went away without giving it back
// (killed): the port is taken back at once, or, while the program it ran
// still holds the device, once that one closes it, "Reopen" unticked.
TEST_F(PortReleaseTest, WhenTheRequesterIsGoneThePortIsTakenBack) {
    ASSERT_TRUE(form->ReleasePort("COM5"));
    {
        OtherProgram flasher(device.SlavePath());
        ASSERT_TRUE(flasher.Holds());
        form->ReleaseRequesterGone("COM5");
        EXPECT_FALSE(form->Comm1->IsOpen());
        EXPECT_TRUE(form->FReleaseWatch->Watching());
        KeepRunningFor(700ms);
        EXPECT_FALSE(form->Comm1->IsOpen());
    }
    ASSERT_TRUE(Await([&] { return form->Comm1->Connected(); }));
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Open Com5 Success");
    ASSERT_TRUE(Await([&] { return Console() == Released + TakenBack; })) << Console();

    // Nobody holds it: back at once. Another port, or one opened by hand
    // meanwhile, is left alone.
    ASSERT_TRUE(form->ReleasePort("COM5"));
    form->ReleaseRequesterGone("COM6");
    EXPECT_FALSE(form->Comm1->IsOpen());
    form->ReleaseRequesterGone("COM5");
    EXPECT_TRUE(form->Comm1->Connected());
    form->ReleaseRequesterGone("COM5");
    EXPECT_TRUE(form->Comm1->Connected());
    EXPECT_TRUE(dialogs->shown.empty());
}

// "Released for another program" is drawn on the panel's usual background,
// where the caption can be read (not black on black).
TEST_F(PortReleaseTest, TheReleasedCaptionIsReadable) {
    ASSERT_TRUE(form->ReleasePort("COM5"));
    form->show();
    const QImage image = form->PortStatusPanel->grab().toImage();
    const QColor background = form->PortStatusPanel->palette().color(QPalette::Window);
    EXPECT_EQ(background, QPalette().color(QPalette::Window));
    int caption = 0;  // pixels far from the background: the caption's
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = 3; x < image.width() - 3; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            caption += std::abs(pixel.lightness() - background.lightness()) > 100 ? 1 : 0;
        }
    }
    EXPECT_GT(caption, 50);
}

// A release asked while a file transfer runs is refused, saying why: the
// transfer goes on with the port.
TEST_F(PortReleaseTest, AReleaseDuringATransferIsRefusedSayingWhy) {
    dialogs->dialogAnswers.push_back([this](QDialog& dialog) {
        auto& receive = dynamic_cast<TransferDialog&>(dialog);
        receive.ProtocolBox->setCurrentIndex(static_cast<int>(ReceiveProtocol::Xmodem));
        receive.FolderEdit->setText(workDir.path());
        receive.NameEdit->setText("in.bin");
        receive.accept();
    });
    form->ReceiveFileClick(nullptr);
    ASSERT_TRUE(form->FTransfer);
    try {
        form->ReleasePort("COM5");
        ADD_FAILURE() << "released during a transfer";
    } catch (const EReleaseRefused& refused) {
        EXPECT_STREQ(refused.what(),
                     "COM5 was not released: a file transfer is running on it (cancel it, or "
                     "wait for its end)");
    }
    EXPECT_TRUE(form->Comm1->Connected());
    EXPECT_EQ(form->FReleasedPort, 0);
    EXPECT_TRUE(form->FTransfer && form->FTransfer->Running());
    EXPECT_NE(Console().find("Not released for another program: a file transfer is running"),
              std::string::npos)
        << Console();
    form->CancelTransferClick(nullptr);
    ASSERT_TRUE(Await([&] { return !form->FTransfer; }));
    EXPECT_TRUE(form->ReleasePort("COM5"));
}

// Unticked, nothing comes back by itself; a "Try Port Open" of the user's
// own ends the release.
TEST_F(PortReleaseTest, UntickedOrOpenedByHandNothingIsTakenBack) {
    ASSERT_TRUE(form->ReleasePort("COM5"));
    EXPECT_FALSE(form->FReleaseWatch->Watching());
    OtherProgram(device.SlavePath()).Holds();
    KeepRunningFor(1s);
    EXPECT_FALSE(form->Comm1->IsOpen());

    form->TryPortOpenBtn->click();
    EXPECT_TRUE(form->Comm1->Connected());
    EXPECT_EQ(form->FReleasedPort, 0);
    form->ClosePort1->trigger();
    EXPECT_FALSE(form->ReclaimPort("COM5"));
    EXPECT_FALSE(form->Comm1->IsOpen());
}

// The command line's start values: another settings file (its full path the
// tooltip of its name, its folder made on the first save), a port, a rate,
// and the port opened once the event loop runs.
TEST(StartOptionsTest, TheCommandLinesValuesStartTheWindow) {
    QApplication& app = TestApplication();
    (void)app;
    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder ports;
    PtyDevice device(9, &ports);
    QTemporaryDir config;
    const QString settings = config.path() + "/tarnvale/tarnvale.ini";
    TForm1 form(nullptr, settings);
    EXPECT_EQ(form.FIniFileName, settings);
    EXPECT_EQ(form.Label2->text(), "tarnvale.ini");
    EXPECT_EQ(ShownToolTip(form.Label2->toolTip()), settings);

    form.ApplyStartOptions("COM9", 115200, true);
    EXPECT_EQ(form.CommPortNoBox1->currentText(), "COM9");
    EXPECT_EQ(form.Boundrate_RBox->ItemIndex(), 12);
    EXPECT_FALSE(form.Comm1->IsOpen()) << "opened before the event loop ran";
    ASSERT_TRUE(Await([&] { return form.Comm1->Connected(); }));
    EXPECT_EQ(device.Line().BaudRate, 115200u);

    form.BitBtn3->click();  // "Over Write"
    EXPECT_TRUE(QFileInfo::exists(settings));
    EXPECT_EQ(form.Label2->text(), "tarnvale.ini Saved");
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST(RunCommandTest, TheCommandsStatusIsReturned) {
    const std::pair<QStringList, int> cases[] = {
        {{"true"}, 0},
        {{"sh", "-c", "exit 3"}, 3},
        {{"sh", "-c", "kill -TERM $$"}, 128 + 15},
        {{"/nonexistent/flasher"}, 127},
    };
    for (const auto& [command, status] : cases) {
        SCOPED_TRACE(command.join(' ').toStdString());
        EXPECT_EQ(RunCommand(command), status);
    }
}

}  // namespace
