// TComm on real tty devices: pseudo-terminals linked as comN in a temporary
// ports folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "app/Comm.h"
#include "serial/PosixCommApi.h"
#include "support/Await.h"
#include "support/CoreApplication.h"
#include "support/PtyDevice.h"
#include "support/ScriptedDialogs.h"

namespace {

// Exceptions caught by the watcher reach the error box through the
// application's event loop.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

// The real device layer, counting the watcher's waits.
class CountingPosixCommApi : public PosixCommApi {
  public:
    bool WaitCommEvent(HANDLE handle, DWORD& events) override {
        ++waits;
        return PosixCommApi::WaitCommEvent(handle, events);
    }
    std::atomic<int> waits = 0;
};

// Receives into `read` on the watcher thread, reading exactly what was announced.
struct Receiver {
    std::mutex mutex;
    std::vector<uint16_t> sizes;
    std::string read;

    void Attach(TComm& comm) {
        comm.OnCommReceive = [this, &comm](QObject*, uint16_t size) {
            std::string bytes(size, '\0');
            comm.ReadData(bytes.data(), size);
            std::lock_guard lock(mutex);
            sizes.push_back(size);
            read += bytes;
        };
    }
    std::string Read() {
        std::lock_guard lock(mutex);
        return read;
    }
    std::vector<uint16_t> Sizes() {
        std::lock_guard lock(mutex);
        return sizes;
    }
};

class CommPty : public ::testing::Test {
  protected:
    void SetUp() override { comm->SetPort(static_cast<uint8_t>(device.Port())); }

    ScopedScriptedDialogs dialogs;
    PtyDevice device{3};
    std::shared_ptr<CountingPosixCommApi> api = std::make_shared<CountingPosixCommApi>();
    std::unique_ptr<TComm> comm = std::make_unique<TComm>(nullptr, api);
};

TEST_F(CommPty, OpenCloseReopen) {
    for (int round = 0; round < 2; ++round) {
        comm->OpenPort();
        EXPECT_TRUE(comm->Connected());
        EXPECT_TRUE(comm->IsOpen());
        comm->ClosePort();
        EXPECT_FALSE(comm->Connected());
        EXPECT_FALSE(comm->IsOpen());
    }
}

TEST_F(CommPty, PortNumberWithNoDeviceFailsLikeAMissingDevice) {
    comm->SetPort(9);
    try {
        comm->OpenPort();
        FAIL() << "opened";
    } catch (const ECommOpenError& error) {
        EXPECT_EQ(error.Message().rfind("Open ErrorCode = -1\nCOM9 maps to no device now.\n", 0),
                  0u)
            << error.Message();
    }
    EXPECT_FALSE(comm->Connected());
    EXPECT_FALSE(comm->IsOpen());
}

TEST_F(CommPty, SecondComponentCannotOpenTheSamePort) {
    comm->OpenPort();
    TComm second;
    second.SetPort(comm->Port());
    try {
        second.OpenPort();
        FAIL() << "opened twice";
    } catch (const ECommOpenError& error) {
        EXPECT_EQ(error.Message(), "Open ErrorCode = -1\n" + device.SlavePath() +
                                       " (COM3): in use by another program.\nThis program holds "
                                       "it already.");
    }
    EXPECT_FALSE(second.IsOpen());
    comm->WriteText("still mine");
    EXPECT_EQ(device.Receive(10), "still mine");

    comm->ClosePort();
    second.OpenPort();
    EXPECT_TRUE(second.Connected());
}

TEST_F(CommPty, DeviceBytesArriveThroughOnCommReceive) {
    Receiver receiver;
    receiver.Attach(*comm);
    comm->OpenPort();
    ASSERT_TRUE(device.Send("hello, device"));
    ASSERT_TRUE(Await([&] { return receiver.Read() == "hello, device"; })) << receiver.Read();
    ASSERT_TRUE(device.Send(std::string("\0\xff\r\n", 4)));
    ASSERT_TRUE(Await([&] { return receiver.Read().size() == 17; }));
    EXPECT_EQ(receiver.Read().substr(13), std::string("\0\xff\r\n", 4));
}

// Bytes that arrive while a handler runs wake the watcher once more, and that
// notification announces everything queued.
TEST_F(CommPty, BytesArrivingDuringAHandlerAnnounceThemselvesOnce) {
    Receiver receiver;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls = 0;
    comm->OnCommReceive = [&](QObject* sender, uint16_t size) {
        if (++calls == 1) {
            released.wait();
        }
        std::string bytes(size, '\0');
        static_cast<TComm*>(sender)->ReadData(bytes.data(), size);
        std::lock_guard lock(receiver.mutex);
        receiver.sizes.push_back(size);
        receiver.read += bytes;
    };
    comm->OpenPort();
    ASSERT_TRUE(device.Send("a"));
    ASSERT_TRUE(Await([&] { return calls == 1; }));
    for (char c : std::string("bcdef")) {
        ASSERT_TRUE(device.Send(std::string(1, c)));
    }
    ASSERT_TRUE(Await([&] { return device.QueuedForProgram() == 6; }));
    release.set_value();
    ASSERT_TRUE(Await([&] { return receiver.Read() == "abcdef"; }));
    KeepRunningFor(std::chrono::milliseconds(50));
    EXPECT_EQ(receiver.Sizes(), (std::vector<uint16_t>{1, 5}));
}

// A handler that already read the late bytes: the extra wake-up finds nothing
// queued and fires nothing.
TEST_F(CommPty, WakeUpWithNothingQueuedFiresNothing) {
    std::atomic<int> calls = 0;
    std::string read;
    comm->OnCommReceive = [&](QObject*, uint16_t size) {
        if (++calls == 1) {
            EXPECT_TRUE(Await([&] { return device.QueuedForProgram() == 3; }));
            size = 3;
        }
        std::string bytes(size, '\0');
        comm->ReadData(bytes.data(), size);
        read += bytes;
    };
    comm->OpenPort();
    ASSERT_TRUE(device.Send("x"));
    ASSERT_TRUE(Await([&] { return calls == 1; }));
    ASSERT_TRUE(device.Send("yz"));
    // Whether the late bytes wake the watcher again (the real device drops
    // that wake-up once they are read), nothing more is announced.
    ASSERT_TRUE(Await([&] { return device.QueuedForProgram() == 0; }));
    KeepRunningFor(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(device.Send("!"));
    ASSERT_TRUE(Await([&] { return calls == 2; }));
    comm->ClosePort();
    EXPECT_EQ(read, "xyz!");
}

// The handler refuses the bytes until `accept` is set. The driver may wake
// the watcher once more for the same arrival, so the refusal is repeated
// until the test is ready for the next character.
TEST_F(CommPty, HandlerThatThrowsLeavesTheBytesForTheNextCharacter) {
    Receiver receiver;
    std::atomic<bool> accept = false;
    comm->OnCommReceive = [&](QObject*, uint16_t size) {
        if (!accept) {
            throw ECommError("cannot take it");
        }
        std::string bytes(size, '\0');
        comm->ReadData(bytes.data(), size);
        std::lock_guard lock(receiver.mutex);
        receiver.sizes.push_back(size);
        receiver.read += bytes;
    };
    comm->OpenPort();
    ASSERT_TRUE(device.Send("ab"));
    ASSERT_TRUE(Await([&] { return !dialogs->Errors().empty(); }));
    EXPECT_EQ(dialogs->Errors()[0], "cannot take it");
    KeepRunningFor(std::chrono::milliseconds(50));
    EXPECT_EQ(device.QueuedForProgram(), 2);  // still there, not thrown away
    accept = true;
    ASSERT_TRUE(device.Send("c"));
    ASSERT_TRUE(Await([&] { return receiver.Read() == "abc"; }));
    EXPECT_EQ(receiver.Sizes(), std::vector<uint16_t>{3});
}

TEST_F(CommPty, ClosePortReturnsPromptlyWhileTheWatcherWaits) {
    comm->OpenPort();
    ASSERT_TRUE(Await([&] { return api->waits == 1; }));
    KeepRunningFor(std::chrono::milliseconds(20));  // well inside the wait
    TComm* port = comm.get();
    ASSERT_TRUE(FinishesPromptly([port] { port->ClosePort(); }));
    EXPECT_FALSE(comm->IsOpen());
}

TEST_F(CommPty, WriteTextOfOutQueueSizeReachesTheDeviceOneMoreSendsNothing) {
    comm->OpenPort();
    std::string text(comm->OutQueueSize(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(i * 7);
    }
    comm->WriteText(text);
    EXPECT_EQ(device.Receive(text.size()), text);

    EXPECT_THROW(comm->WriteText(text + "!"), ECommError);
    EXPECT_EQ(device.ReceiveUntilQuiet(), "");
}

// What the component set is what the device side's termios shows. The
// pseudo-terminal driver forces 8 data bits and no parity on its own line
// whatever is asked, so those two are checked through the flag encoding
// (comm_ttyline_test) and the DCB (comm_settings_test) instead.
TEST_F(CommPty, DeviceSeesTheLineSettings) {
    struct Case {
        uint32_t baud;
        TCommStopBits stop;
        TCommFlowControls flow;
        bool twoStop, rtsCts, xonXoff;
    };
    const TCommFlowControls none;
    const TCommFlowControls rtsCts = TCommFlowControls().set(cfcRtsCts);
    const TCommFlowControls xonXoff = TCommFlowControls().set(cfcXonXoff);
    const TCommFlowControls all = TCommFlowControls().set();
    const Case cases[] = {
        {9600, csb1, none, false, false, false},    {256000, csb2, rtsCts, true, true, false},
        {14400, csb15, xonXoff, true, false, true}, {56000, csb1, all, false, true, true},
        {128000, csb1, none, false, false, false},  {115200, csb1, rtsCts, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        comm->SetBaudRate(c.baud);
        comm->SetStopBits(c.stop);
        comm->SetFlowControls(c.flow);
        comm->OpenPort();
        const TtyLine line = device.Line();
        EXPECT_EQ(line.BaudRate, c.baud);
        EXPECT_EQ(line.TwoStopBits, c.twoStop);
        EXPECT_EQ(line.RtsCts, c.rtsCts);
        EXPECT_EQ(line.XonXoffOut, c.xonXoff);
        EXPECT_EQ(line.XonXoffIn, c.xonXoff);
        EXPECT_EQ(line.XonChar, 17);
        EXPECT_EQ(line.XoffChar, 19);
        comm->ClosePort();
    }
}

// A writer on an open port changes the line at once; a setting the driver
// refuses (4 data bits) leaves the previous one in force, with no error.
TEST_F(CommPty, WritersOnAnOpenPortChangeTheLineAndRefusedSettingsKeepTheOld) {
    comm->SetFlowControls(TCommFlowControls());
    comm->OpenPort();
    comm->SetStopBits(csb2);
    comm->SetFlowControls(TCommFlowControls().set(cfcXonXoff));
    EXPECT_TRUE(device.Line().TwoStopBits);
    EXPECT_TRUE(device.Line().XonXoffOut);

    comm->SetbyteSize(cbs7);
    EXPECT_NO_THROW(comm->SetbyteSize(cbs4));
    EXPECT_EQ(comm->byteSize(), cbs4);
    DCB dcb{};
    ASSERT_TRUE(api->GetCommState(comm->Handle(), dcb));
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(device.Line().TwoStopBits);
    EXPECT_TRUE(device.Line().XonXoffOut);
}

// The adapter is pulled while open: reported once, no busy watcher, ClosePort
// works, and the port opens again once the device is back.
TEST_F(CommPty, VanishedDeviceIsReportedOnceAndThePortReopensWhenItReturns) {
    Receiver receiver;
    receiver.Attach(*comm);
    comm->OpenPort();
    ASSERT_TRUE(Await([&] { return api->waits == 1; }));
    device.Vanish();
    ASSERT_TRUE(Await([&] { return dialogs->Errors().size() == 1; }));
    EXPECT_EQ(dialogs->Errors()[0], "I/O ErrorCode = 1167\nThe device was disconnected.");
    // One wait failed, the next one waits for ClosePort; a spinning watcher
    // would have made thousands in this time.
    KeepRunningFor(std::chrono::milliseconds(300));
    EXPECT_LE(api->waits, 2);
    EXPECT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(comm->Connected());

    // A write to the vanished device names it as vanished, like the watcher.
    try {
        comm->WriteText("lost");
        ADD_FAILURE() << "no error";
    } catch (const ECommReadWriteError& error) {
        EXPECT_EQ(error.Message(), "I/O ErrorCode = 1167\nThe device was disconnected.");
    }
    TComm* port = comm.get();
    ASSERT_TRUE(FinishesPromptly([port] { port->ClosePort(); }));
    EXPECT_FALSE(comm->IsOpen());

    device.Return();
    comm->OpenPort();
    EXPECT_TRUE(comm->Connected());
    ASSERT_TRUE(device.Send("back"));
    ASSERT_TRUE(Await([&] { return receiver.Read() == "back"; }));
    comm->WriteText("hi");
    EXPECT_EQ(device.Receive(2), "hi");
}

// A read that is still waiting for bytes when the port closes ends at once;
// the watcher is not held for the read's time limit (1000 ms).
TEST_F(CommPty, ClosePortEndsAPendingReadAtOnce) {
    std::atomic<bool> reading{false};
    std::atomic<int32_t> got{-1};
    comm->OnCommReceive = [&](QObject*, uint16_t size) {
        std::string bytes(size + 1, '\0');
        comm->ReadData(bytes.data(), size);
        reading = true;
        got = comm->ReadData(bytes.data() + size, 1);  // nothing more comes
    };
    comm->OpenPort();
    ASSERT_TRUE(device.Send("x"));
    ASSERT_TRUE(Await([&] { return reading.load(); }));
    KeepRunningFor(std::chrono::milliseconds(20));  // well inside the read
    TComm* port = comm.get();
    EXPECT_TRUE(FinishesPromptly([port] { port->ClosePort(); }, std::chrono::milliseconds(500)));
    EXPECT_EQ(got.load(), 0);
}

// ReadData says how many bytes came: a read of more than is queued ends with
// what is there.
TEST_F(CommPty, ReadDataReturnsTheCountRead) {
    std::atomic<int32_t> got{-1};
    comm->OnCommReceive = [&](QObject*, uint16_t size) {
        std::string bytes(size + 8, '\0');
        got = comm->ReadData(bytes.data(), size + 8);
    };
    comm->OpenPort();
    ASSERT_TRUE(device.Send("abc"));
    ASSERT_TRUE(Await([&] { return got.load() >= 0; }));
    EXPECT_EQ(got.load(), 3);
}

// The device keeps the line settings it had before the port was opened:
// echo, line editing and its speed come back when the port closes.
TEST_F(CommPty, ClosingPutsTheLineSettingsBack) {
    const int slave = ::open(device.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    before.c_lflag |= ECHO | ICANON | ISIG;
    before.c_iflag |= ICRNL;
    before.c_oflag |= OPOST;
    cfsetspeed(&before, B4800);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    comm->SetBaudRate(115200);
    comm->OpenPort();
    termios open{};
    ASSERT_EQ(tcgetattr(slave, &open), 0);
    ASSERT_EQ(open.c_lflag & ECHO, 0u) << "the port was not put into raw mode";
    comm->ClosePort();

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    ::close(slave);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B4800));
}

// In a new session whose controlling terminal is a fresh pseudo-terminal:
// 0 when opening that terminal as /dev/tty and by its own name is refused
// with ERROR_ACCESS_DENIED, a reason that names it a terminal, and its
// settings left alone.
int OpenTheControllingTerminal() {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    if (setsid() < 0 || openpty(&master, &slave, name, nullptr, nullptr) != 0 ||
        ioctl(slave, TIOCSCTTY, 0) != 0) {
        return 2;
    }
    termios before{};
    tcgetattr(slave, &before);
    ScopedPortsFolder folder;
    folder.Link(1, "/dev/tty");
    folder.Link(2, name);
    PosixCommApi api;
    int refused = 0;
    for (const char* port : {"\\\\.\\COM1", "\\\\.\\COM2"}) {
        if (api.CreateFile(port) == INVALID_HANDLE_VALUE &&
            api.GetLastError() == ERROR_ACCESS_DENIED &&
            api.OpenFailureReason().find("terminal") != std::string::npos) {
            ++refused;
        }
    }
    termios after{};
    tcgetattr(slave, &after);
    const bool unchanged = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                           after.c_cflag == before.c_cflag;
    return refused == 2 && unchanged ? 0 : 1;
}

// The terminal the program runs in is never taken as a serial port. Run in a
// child process, which can have a terminal of its own.
TEST(CommControllingTerminal, IsRefusedAndLeftAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(OpenTheControllingTerminal()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
