// Line control over RFC 2217 against a real ser2net on loopback: the
// SET-CONTROL commands for DTR, RTS and break reach the device (ser2net's
// calls on it, traced with strace), and ser2net's NOTIFY-MODEMSTATE shows as
// the lines. Behind ser2net a pseudo-terminal, which has no lines but takes
// a break, and, where the machine has one that answers, a real UART.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Comm.h"
#include "serial/CommRouter.h"
#include "support/Await.h"
#include "support/CoreApplication.h"
#include "support/ModemReadings.h"
#include "support/PtyDevice.h"
#include "support/ScriptedDialogs.h"
#include "support/Ser2net.h"
#include "support/Uart.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

constexpr int kNetworkPort = 1;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// strace attached to a running program, recording its ioctl calls until
// Stop (which detaches, leaving the program running).
class IoctlTrace {
  public:
    explicit IoctlTrace(pid_t traced) {
        folder_ = (std::filesystem::temp_directory_path() /
                   ("tarnvale-trace-" + std::to_string(getpid())))
                      .string();
        std::filesystem::create_directories(folder_);
        const std::string pid = std::to_string(traced);
        const std::string trace = folder_ + "/trace";
        const std::string messages = folder_ + "/messages";
        pid_ = fork();
        if (pid_ == 0) {
            const int out = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDERR_FILENO);
            execlp("strace", "strace", "-f", "-e", "trace=ioctl", "-o", trace.c_str(), "-p",
                   pid.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        attached_ = pid_ > 0 &&
                    Await([&] { return ReadText(messages).find("attached") != std::string::npos; });
    }
    ~IoctlTrace() {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    bool Attached() const { return attached_; }
    // The calls traced so far, one a line.
    std::string Text() const { return ReadText(folder_ + "/trace"); }
    // Detaches; the calls traced.
    std::string Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return ReadText(folder_ + "/trace");
    }

  private:
    std::string folder_;
    pid_t pid_ = -1;
    bool attached_ = false;
};

// The lines that traced line gives, as MS_* bits.
DWORD StatusOf(const std::string& line) {
    return (line.find("TIOCM_CTS") != std::string::npos ? MS_CTS_ON : 0) |
           (line.find("TIOCM_DSR") != std::string::npos ? MS_DSR_ON : 0) |
           (line.find("TIOCM_CAR") != std::string::npos ? MS_RLSD_ON : 0) |
           (line.find("TIOCM_RNG") != std::string::npos ? MS_RING_ON : 0);
}

// The traced calls that set the device: the break and the DTR/RTS levels.
std::vector<std::string> SettingCalls(const std::string& trace) {
    std::vector<std::string> calls;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("TIOCSBRK") != std::string::npos) {
            calls.push_back("break on");
        } else if (line.find("TIOCCBRK") != std::string::npos) {
            calls.push_back("break off");
        } else if (line.find("TIOCMSET") != std::string::npos) {
            const bool dtr = line.find("TIOCM_DTR") != std::string::npos;
            const bool rts = line.find("TIOCM_RTS") != std::string::npos;
            calls.push_back(std::string("DTR ") + (dtr ? "on" : "off") + ", RTS " +
                            (rts ? "on" : "off"));
        }
    }
    return calls;
}

class LineRfc2217 : public ::testing::Test {
  protected:
    // Opens the network port to a ser2net serving device, traced.
    void Serve(const std::string& device) {
        server = std::make_unique<Ser2net>(device, Ser2net::Protocol::Rfc2217);
        ASSERT_TRUE(server->Running()) << "ser2net did not start";
        trace = std::make_unique<IoctlTrace>(server->Pid());
        if (!trace->Attached()) {
            GTEST_SKIP() << "strace cannot trace ser2net here";
        }
        folder.WriteEntry(kNetworkPort, server->Address());
        readings.Attach(*comm);
        comm->SetPort(kNetworkPort);
        comm->SetFlowControls({});
        comm->OpenPort();
        ASSERT_TRUE(server->AwaitDeviceOpen());
    }

    // Plays the commands and returns what ser2net did to the device last,
    // as many calls as there were commands, once it has done what was
    // expected or the time limit passed. (The open's line settings come
    // before them.)
    std::vector<std::string> Play(const std::vector<DWORD>& functions,
                                  const std::vector<std::string>& expected) {
        for (const DWORD function : functions) {
            comm->SetLine(function);
        }
        std::vector<std::string> last;
        Await([&] {
            const std::vector<std::string> calls = SettingCalls(trace->Text());
            last.assign(calls.end() - std::min(calls.size(), expected.size()), calls.end());
            return last == expected;
        });
        return last;
    }

    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder folder;
    std::unique_ptr<Ser2net> server;
    std::unique_ptr<IoctlTrace> trace;
    std::shared_ptr<CommRouter> api = std::make_shared<CommRouter>();
    std::unique_ptr<TComm> comm = std::make_unique<TComm>(nullptr, api);
    ModemReadings readings;
};

TEST_F(LineRfc2217, BehindAPseudoTerminalTheBreakArrivesAndTheLinesAreTold) {
    PtyDevice device(9, &folder);
    Serve(device.SlavePath());
    if (IsSkipped()) {
        return;
    }
    // ser2net answers the open's SET-MODEMSTATE-MASK with the lines it has.
    ASSERT_TRUE(Await([&] { return readings.Last() && readings.Last()->Error == ERROR_SUCCESS; }));
    EXPECT_EQ(readings.Last()->Status, 0u);
    const std::vector<std::string> expected = {"break on", "break off"};
    EXPECT_EQ(Play({SETBREAK, CLRBREAK}, expected), expected);
    comm->ClosePort();
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_F(LineRfc2217, BehindAUartDtrRtsAndBreakArriveAndTheLinesLight) {
    if (!UartHasModemLines()) {
        GTEST_SKIP() << kUart << " has no modem lines here";
    }
    Serve(kUart);
    if (IsSkipped()) {
        return;
    }
    const std::vector<std::string> expected = {"DTR off, RTS on", "DTR on, RTS on",
                                               "DTR on, RTS off", "DTR on, RTS on",
                                               "break on",        "break off"};
    EXPECT_EQ(Play({CLRDTR, SETDTR, CLRRTS, SETRTS, SETBREAK, CLRBREAK}, expected), expected);
    // The lines ser2net read from the UART are the ones shown.
    std::string lastRead;
    std::istringstream traced(trace->Stop());
    for (std::string line; std::getline(traced, line);) {
        if (line.find("TIOCMGET") != std::string::npos && line.find("= 0") != std::string::npos) {
            lastRead = line;
        }
    }
    ASSERT_FALSE(lastRead.empty());
    ASSERT_TRUE(Await([&] { return readings.Last() && readings.Last()->Error == ERROR_SUCCESS; }));
    EXPECT_EQ(readings.Last()->Status, StatusOf(lastRead)) << lastRead;
    comm->ClosePort();
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

}  // namespace
