// "Reopen when the device returns": a pseudo-terminal that vanishes while
// the port is open, and a new one linked under the same name; a network
// port whose server goes away and listens again.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/Comm.h"
#include "mainwindow/MainWindow.h"
#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/PtyDevice.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/Ser2net.h"
#include "support/TestApplication.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Memo.h"
#include "widgets/Panel.h"
#include "widgets/StatusBar.h"

namespace {

using namespace std::chrono_literals;

const QColor Aqua(0, 255, 255);

// Runs the event loop for this long, asleep in the kernel between events, so
// the time spent is the window's own.
void IdleFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

std::chrono::nanoseconds ProcessCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A main window in an empty directory with COM34 open on a pseudo-terminal.
class PortReturnTest : public ::testing::Test {
  protected:
    PortReturnTest() : previousDir(QDir::currentPath()) {
        QDir::setCurrent(workDir.path());
        form = std::make_unique<TForm1>();
        form->CommPortNoBox1->setEditText("COM34");
        form->TryPortOpenBtn->click();
    }
    ~PortReturnTest() override {
        form.reset();
        QDir::setCurrent(previousDir);
    }

    // The device goes and so does its link, as the simulated device's does
    // when it ends: the old pseudo-terminal's number may be taken by any
    // program on the machine meanwhile, and that is not our device.
    // With the box ticked the loss is expected: no box, the port waits.
    void LoseDevice() {
        device.Vanish();
        ports.Unlink(34);
        if (form->Reopen_Check->isChecked()) {
            ASSERT_TRUE(Await([&] { return form->FPortReturn->Waiting(); }));
            EXPECT_TRUE(dialogs->shown.empty());
        } else {
            ASSERT_TRUE(Await([&] { return dialogs->Errors().size() == 1; }));
            EXPECT_EQ(dialogs->Errors()[0], "I/O ErrorCode = 1167\nThe device was disconnected.");
        }
    }

    QApplication& app = TestApplication();
    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder ports;
    PtyDevice device{34, &ports};
    QString previousDir;
    QTemporaryDir workDir;
    std::unique_ptr<TForm1> form;
};

TEST_F(PortReturnTest, TheBoxStartsUnticked) {
    EXPECT_FALSE(form->Reopen_Check->isChecked());
    EXPECT_EQ(form->Reopen_Check->text(), "Reopen when the device returns");
}

// The device goes, is said so in the status and one console line, comes back
// under the same name and is opened again with the settings it had, within a
// second, while the window waits without spending the processor.
TEST_F(PortReturnTest, ADeviceThatReturnsIsReopenedWithTheSameSettings) {
    form->Reopen_Check->setChecked(true);
    ASSERT_TRUE(form->Comm1->Connected());
    form->Memo1->SetText("login: ");
    LoseDevice();
    ASSERT_TRUE(Await([&] { return !form->Comm1->IsOpen(); }));
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Waiting for Com34");
    EXPECT_FALSE(form->FPortOpened);
    EXPECT_EQ(form->Memo1->Text(),
              "login: \r\nCom34 was disconnected; waiting for the device to return.\r\n");

    const auto cpuBefore = ProcessCpuTime();
    IdleFor(3s);
    const auto cpuSpent = ProcessCpuTime() - cpuBefore;
    EXPECT_LT(cpuSpent, 60ms) << "under 2% of a core over 3 s";
    EXPECT_FALSE(form->Comm1->IsOpen());

    device.Return();
    const auto returned = std::chrono::steady_clock::now();
    ASSERT_TRUE(Await([&] { return form->Comm1->Connected(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - returned, 1s);
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Reopened Com34");
    EXPECT_EQ(form->PortStatusPanel->Color(), Aqua);
    EXPECT_EQ(form->StatusBar1->PanelText(0), "Ready");
    EXPECT_EQ(form->StatusBar1->PanelText(1), "Com34 9600 8-N-1");
    EXPECT_TRUE(form->FPortOpened);
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(form->Memo1->Text(),
              "login: \r\nCom34 was disconnected; waiting for the device to return.\r\n"
              "Com34 is back and open again.\r\n");

    EXPECT_EQ(device.Line().BaudRate, 9600u);
    form->Comm1->WriteText("back");
    EXPECT_EQ(device.Receive(4), "back");
}

// Unticked, a vanished device leaves the port as it was: open on a dead
// device, with nothing awaited.
TEST_F(PortReturnTest, UntickedNothingIsReopened) {
    LoseDevice();
    KeepRunningFor(300ms);
    EXPECT_TRUE(form->Comm1->IsOpen());
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Open Com34 Success");
    device.Return();
    KeepRunningFor(500ms);
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Open Com34 Success");
    EXPECT_FALSE(form->FPortReturn->Waiting());
}

// Unticking the box while waiting, or a "Try Port Open" of the user's own,
// ends the waiting.
TEST_F(PortReturnTest, UntickingOrOpeningByHandStopsTheWaiting) {
    form->Reopen_Check->setChecked(true);
    LoseDevice();
    ASSERT_TRUE(Await([&] { return form->FPortReturn->Waiting(); }));
    form->Reopen_Check->setChecked(false);
    EXPECT_FALSE(form->FPortReturn->Waiting());

    form->Reopen_Check->setChecked(true);
    form->FPortReturn->Start();
    form->CommPortNoBox1->setEditText("COM35");
    form->TryPortOpenBtn->click();  // fails: no COM35
    EXPECT_FALSE(form->FPortReturn->Waiting());
    device.Return();
    KeepRunningFor(500ms);
    EXPECT_FALSE(form->Comm1->IsOpen());
}

// A raw TCP server on a loopback port that can stop listening (closing its
// connections, as a server that ends does) and listen again on that port.
class LoopbackServer {
  public:
    LoopbackServer() : FPort(Ser2net::FreePort()) { Listen(); }
    ~LoopbackServer() { Stop(); }

    std::string Address() const { return "tcp://127.0.0.1:" + std::to_string(FPort); }

    void Listen() {
        FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int on = 1;
        setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(FPort));
        ASSERT_EQ(bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(FListener, 8), 0);
    }

    void Stop() {
        for (const int connection : FConnections) {
            close(connection);
        }
        FConnections.clear();
        if (FListener >= 0) {
            close(FListener);
            FListener = -1;
        }
    }

    // Takes the connections waiting to be accepted.
    size_t Accept() {
        for (int connection;
             (connection = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            FConnections.push_back(connection);
        }
        return FConnections.size();
    }

    // What the first of the accepted connections to send anything sends
    // (connections that only probed and left send nothing).
    std::string Receive(size_t count) {
        std::string bytes;
        EXPECT_TRUE(Await([&] {
            Accept();
            for (const int connection : FConnections) {
                pollfd ready{connection, POLLIN, 0};
                char buffer[64];
                if (poll(&ready, 1, 0) == 1) {
                    const ssize_t got = recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
                    bytes.append(buffer, static_cast<size_t>(std::max<ssize_t>(got, 0)));
                }
            }
            return bytes.size() >= count;
        }));
        return bytes;
    }

  private:
    int FPort;
    int FListener = -1;
    std::vector<int> FConnections;
};

// The server of a network port ends: reported once, then awaited without
// blocking the window (its connection attempts run elsewhere), and once it
// listens again the port is connected anew with the settings it had.
TEST(NetworkPortReturn, AServerThatListensAgainIsConnectedAgain) {
    QApplication& app = TestApplication();
    (void)app;
    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder ports;
    QTemporaryDir workDir;
    const QString previousDir = QDir::currentPath();
    QDir::setCurrent(workDir.path());
    LoopbackServer server;
    ports.WriteEntry(36, server.Address());
    auto form = std::make_unique<TForm1>();
    form->CommPortNoBox1->setEditText("COM36");
    form->TryPortOpenBtn->click();
    ASSERT_TRUE(form->Comm1->Connected());
    form->Reopen_Check->setChecked(true);
    ASSERT_TRUE(Await([&] { return server.Accept() == 1; }));

    server.Stop();
    ASSERT_TRUE(Await([&] { return !form->Comm1->IsOpen(); }));
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Waiting for Com36");
    IdleFor(1s);  // every attempt refused meanwhile
    EXPECT_FALSE(form->Comm1->IsOpen());

    server.Listen();
    ASSERT_TRUE(Await([&] { return form->Comm1->Connected(); }));
    EXPECT_EQ(form->PortStatusPanel->Caption(), "Reopened Com36");
    EXPECT_EQ(form->StatusBar1->PanelText(0), "Ready");
    form->Comm1->WriteText("back");
    EXPECT_EQ(server.Receive(4), "back");
    EXPECT_TRUE(dialogs->Errors().isEmpty());

    form.reset();
    QDir::setCurrent(previousDir);
}

// A main window in an empty directory whose COM port names a scripted
// server, with "Reopen" ticked before the port is opened.
class ScriptedServerReturn : public ::testing::Test {
  protected:
    ScriptedServerReturn() : previousDir(QDir::currentPath()) { QDir::setCurrent(workDir.path()); }
    ~ScriptedServerReturn() override {
        form.reset();
        QDir::setCurrent(previousDir);
    }

    void OpenAt(const std::string& address) {
        ports.WriteEntry(38, address);
        form = std::make_unique<TForm1>();
        form->Reopen_Check->setChecked(true);
        form->CommPortNoBox1->setEditText("COM38");
        form->TryPortOpenBtn->click();
    }

    QApplication& app = TestApplication();
    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder ports;
    QTemporaryDir workDir;
    QString previousDir;
    std::unique_ptr<TForm1> form;
};

// A raw TCP server that accepts and hangs up at once: every reopen is lost
// again at once, so the looking backs off instead of connecting (and
// reporting) several times a second.
TEST_F(ScriptedServerReturn, AServerThatHangsUpAtOnceIsLookedForLessAndLessOften) {
    FakeServer server([](int, const FakeServer&) {});
    OpenAt("tcp://127.0.0.1:" + std::to_string(server.Port()));
    // With "Reopen" ticked the loss is told in the console, not in a box.
    ASSERT_TRUE(
        Await([&] { return form->Memo1->Text().find("was disconnected") != std::string::npos; }));
    IdleFor(3s);
    // Without the pauses: a connection and often a box every 0.1 to 0.2 s.
    EXPECT_LE(server.Accepted(), 8);
    EXPECT_LE(dialogs->Errors().size(), 4u);
}

// An RFC 2217 server that takes the first client, then drops it and from
// then on accepts and stays silent. Reopening waits for its Telnet answer
// off the window's thread: the window goes on while the server holds a
// silent connection.
TEST_F(ScriptedServerReturn, ASilentServerDoesNotHoldTheWindowWhileReopening) {
    const std::string agreement("\xff\xfd\x00\xff\xfb\x00\xff\xfd,", 9);
    std::atomic<bool> dropFirst = false;
    std::atomic<int> windowTurns = 0;     // the window's event loop went round
    std::atomic<int> movedWhileHeld = 0;  // silent connections the window outlived
    FakeServer server([&](int client, const FakeServer& self) {
        const auto held = [&](const std::function<bool()>& until) {
            while (!self.Stopping() && !until()) {
                pollfd ready{client, POLLIN, 0};
                char buffer[256];
                if (poll(&ready, 1, 10) == 1 && recv(client, buffer, sizeof buffer, 0) <= 0) {
                    return false;  // the client closed it
                }
            }
            return true;
        };
        if (self.Accepted() == 1) {
            self.Send(client, agreement);
            held([&] { return dropFirst.load(); });
            return;
        }
        const int turns = windowTurns;
        if (held([&] { return windowTurns > turns + 3; })) {
            ++movedWhileHeld;
            held([] { return false; });
        }
    });
    OpenAt("rfc2217://127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_TRUE(form->Comm1->Connected());
    dropFirst = true;
    // With "Reopen" ticked the loss is told in the console, not in a box.
    ASSERT_TRUE(
        Await([&] { return form->Memo1->Text().find("was disconnected") != std::string::npos; }));
    EXPECT_TRUE(Await(
        [&] {
            ++windowTurns;
            return movedWhileHeld > 0;
        },
        20s));
    EXPECT_FALSE(form->Comm1->IsOpen());
}

}  // namespace
