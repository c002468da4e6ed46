// Line control on real ttys: a pseudo-terminal, which has no modem lines,
// and, where the machine has one that answers, a real UART (/dev/ttyS0),
// whose modem-line wait blocks in the kernel until ClosePort ends it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Comm.h"
#include "serial/PosixCommApi.h"
#include "support/Await.h"
#include "support/CoreApplication.h"
#include "support/ModemReadings.h"
#include "support/PtyDevice.h"
#include "support/ScriptedDialogs.h"
#include "support/Uart.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

// Whether a thread of this program sleeps in the serial driver's modem-line
// wait (what the kernel shows of where each thread sleeps).
bool SomeThreadInModemWait() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream wchan(task.path() / "wchan");
        std::string where;
        std::getline(wchan, where);
        if (where.find("wait_modem_status") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(LineTty, APseudoTerminalHasNoLinesButTakesABreak) {
    ScopedScriptedDialogs dialogs;
    PtyDevice device(4);
    auto api = std::make_shared<PosixCommApi>();
    TComm comm(nullptr, api);
    ModemReadings readings;
    readings.Attach(comm);
    comm.SetPort(static_cast<uint8_t>(device.Port()));
    comm.OpenPort();

    // The watcher reports once that there are none, and ends.
    ASSERT_TRUE(Await([&] { return !readings.Seen().empty(); }));
    EXPECT_EQ(readings.Seen().front().Error, ERROR_NOT_SUPPORTED);

    DWORD status = 0;
    EXPECT_FALSE(api->GetCommModemStatus(comm.Handle(), status));
    EXPECT_EQ(api->GetLastError(), ERROR_NOT_SUPPORTED);  // ENOTTY
    EXPECT_FALSE(api->WaitModemChange(comm.Handle(), status));
    EXPECT_EQ(api->GetLastError(), ERROR_NOT_SUPPORTED);
    LineCounts counts;
    DWORD error = 0;
    EXPECT_FALSE(comm.ReadLineCounts(counts, error));
    EXPECT_EQ(error, ERROR_NOT_SUPPORTED);  // EINVAL

    comm.SetLine(SETBREAK);
    EXPECT_TRUE(comm.BreakOn());
    comm.SetLine(CLRBREAK);
    EXPECT_FALSE(comm.BreakOn());
    try {
        comm.SetLine(CLRDTR);
        FAIL() << "DTR set on a pseudo-terminal";
    } catch (const ECommError& failure) {
        EXPECT_EQ(failure.Message(), "DTR cannot be set: the device has no modem lines");
    }
    // The port still works.
    EXPECT_TRUE(device.Send("ok"));
    comm.ClosePort();
    EXPECT_EQ(readings.Seen().size(), 1u);
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

// The machine's first UART, when it has one whose lines can be read and
// whose wait blocks (a virtual machine's emulated 16550 does): the watcher
// sits in TIOCMIWAIT, using no processor, and ClosePort still returns.
TEST(LineTty, ClosingEndsTheKernelsModemLineWait) {
    if (!UartHasModemLines()) {
        GTEST_SKIP() << kUart << " has no modem lines here";
    }
    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder folder;
    folder.Link(5, kUart);
    auto api = std::make_shared<PosixCommApi>();
    TComm comm(nullptr, api);
    ModemReadings readings;
    readings.Attach(comm);
    comm.SetPort(5);
    comm.SetFlowControls({});
    for (int round = 0; round < 3; ++round) {
        comm.OpenPort();
        ASSERT_TRUE(Await([&] { return readings.Seen().size() == size_t(round + 1); }));
        EXPECT_EQ(readings.Seen().back().Error, ERROR_SUCCESS);
        EXPECT_TRUE(Await(SomeThreadInModemWait));
        comm.SetLine(CLRDTR);
        comm.SetLine(SETDTR);
        LineCounts counts;
        DWORD error = 0;
        EXPECT_TRUE(comm.ReadLineCounts(counts, error)) << error;
        EXPECT_TRUE(FinishesPromptly([&] { comm.ClosePort(); }));
    }
    EXPECT_EQ(readings.Seen().size(), 3u);  // no report from the ended waits
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

}  // namespace
