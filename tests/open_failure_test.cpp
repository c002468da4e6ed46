// Why a port will not open, as the error box tells it: real pseudo-terminals
// made unopenable in each way a user meets. The permission cases run the open
// as the unprivileged user nobody (through setpriv), since root ignores a
// device's mode.

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Comm.h"
#include "serial/OpenFailure.h"
#include "support/Await.h"
#include "support/CommandOutput.h"
#include "support/PtyDevice.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// What the error box shows for opening COMport, or "opened".
std::string OpenMessage(int port) {
    TComm comm;
    comm.SetPort(static_cast<uint8_t>(port));
    try {
        comm.OpenPort();
    } catch (const ECommOpenError& error) {
        return error.Message();
    }
    return "opened";
}

constexpr const char* kFirstLine = "Open ErrorCode = -1\n";

// Another program holding the device open and locked (flock(1), which
// keeps it while its command runs) until the object goes.
class LockHolder {
  public:
    explicit LockHolder(const std::string& device) {
        const char* argv[] = {"flock", "--exclusive", "--close", device.c_str(),
                              "sleep", "60",          nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group
        posix_spawnp(&FPid, "flock", nullptr, &attributes, const_cast<char**>(argv), environ);
        posix_spawnattr_destroy(&attributes);
    }
    ~LockHolder() {
        kill(-FPid, SIGTERM);  // flock and its sleep
        waitpid(FPid, nullptr, 0);
    }
    pid_t Pid() const { return FPid; }

  private:
    pid_t FPid = -1;
};

bool LockIsHeld(int port) {
    return OpenMessage(port).find("in use by another program") != std::string::npos;
}

class OpenFailureTest : public ::testing::Test {
  protected:
    ScopedPortsFolder folder;
    PtyDevice device{3, &folder};
};

TEST_F(OpenFailureTest, EachReasonIsToldAfterTheFirstLine) {
    const std::string fifo = folder.Path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string file = folder.Path() + "/file";
    std::ofstream(file) << "not a port\n";
    folder.Link(5, "/dev/ttyGONE77");
    folder.Link(6, file);
    folder.Link(7, fifo);
    const std::string existing = "COM3 (" + device.SlavePath() + ")";

    struct Case {
        int port;
        std::string expected;
    };
    const Case cases[] = {
        {9, "COM9 maps to no device now.\nPorts that exist now: "},
        {5, "/dev/ttyGONE77 (COM5): no such device.\nThe ports folder link " + folder.Path() +
                "/com5 points to /dev/ttyGONE77, which does not exist (unplugged, or the "
                "program that made it has ended).\nPorts that exist now: "},
        {6, file + " (COM6): not a serial device.\nIt is a regular file; a port must be a serial "
                   "device such as /dev/ttyUSB0."},
        {7, fifo + " (COM7): not a serial device.\nIt is a FIFO (named pipe); a port must be a "
                   "serial device such as /dev/ttyUSB0."},
    };
    for (const Case& c : cases) {
        const std::string message = OpenMessage(c.port);
        EXPECT_EQ(message.rfind(kFirstLine + c.expected, 0), 0u) << message;
        if (c.port == 9 || c.port == 5) {
            EXPECT_NE(message.find(existing), std::string::npos) << message;
            EXPECT_EQ(message.find("GONE77)"), std::string::npos) << "a dangling link is no port";
        }
    }
}

TEST_F(OpenFailureTest, AnotherProgramHoldingThePortIsNamed) {
    LockHolder holder(device.SlavePath());
    ASSERT_TRUE(Await([&] { return LockIsHeld(3); }));
    const std::string message = OpenMessage(3);
    EXPECT_EQ(message.rfind(kFirstLine + device.SlavePath() +
                                " (COM3): in use by another program.\n"
                                "It is held by process ",
                            0),
              0u)
        << message;
    // flock hands the descriptor on to its command as well.
    EXPECT_NE(message.find("process " + std::to_string(holder.Pid()) + " (flock)"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(" (sleep). Close that program and try again."), std::string::npos)
        << message;
}

TEST_F(OpenFailureTest, APortThisProgramHoldsIsSaidSo) {
    TComm first;
    first.SetPort(3);
    first.OpenPort();
    EXPECT_EQ(OpenMessage(3), kFirstLine + device.SlavePath() +
                                  " (COM3): in use by another program.\nThis program holds it "
                                  "already.");
}

TEST(OpenFailureDescribe, TheControllingTerminalIsNoPort) {
    EXPECT_EQ(OpenFailure::Describe("COM4", "/dev/tty", 0),
              "/dev/tty (COM4): not a serial device.\nIt is the controlling terminal (or the "
              "console) of whoever opens it, not a port.");
}

// ---- As an unprivileged user ----

// The child's half: set OPEN_AS_USER_PORT and run this test alone; it prints
// the message of opening that port as whoever runs it.
TEST(AsUser, DISABLED_PrintOpenMessage) {
    const char* port = std::getenv("OPEN_AS_USER_PORT");
    ASSERT_NE(port, nullptr);
    std::printf("<<%s>>\n", OpenMessage(std::atoi(port)).c_str());
}

gid_t GroupId(const char* name) {
    const group* entry = getgrnam(name);
    return entry != nullptr ? entry->gr_gid : 0;
}

// The message of opening port as nobody with gid as its only group.
std::string OpenMessageAsNobody(int port, const std::string& gid) {
    setenv("OPEN_AS_USER_PORT", std::to_string(port).c_str(), 1);
    const std::string command = "setpriv --reuid=nobody --regid=" + gid + " --clear-groups -- " +
                                fs::read_symlink("/proc/self/exe").string() +
                                " --gtest_filter=AsUser.DISABLED_PrintOpenMessage "
                                "--gtest_also_run_disabled_tests 2>&1";
    const std::string output = CommandOutput(command);
    const size_t start = output.find("<<");
    const size_t end = output.rfind(">>");
    return start != std::string::npos && end != std::string::npos && end > start
               ? output.substr(start + 2, end - start - 2)
               : "no message: " + output;
}

class AsNobodyTest : public OpenFailureTest {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root, to give the device away and run as nobody";
        }
        ASSERT_NE(GroupId("dialout"), 0u);
        ASSERT_NE(GroupId("nogroup"), 0u);
        fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
    }
    void SetDevice(const char* groupName, mode_t mode) {
        ASSERT_EQ(chown(device.SlavePath().c_str(), 0, GroupId(groupName)), 0);
        ASSERT_EQ(chmod(device.SlavePath().c_str(), mode), 0);
    }
};

TEST_F(AsNobodyTest, PermissionDeniedSaysWhyAndHowToMendIt) {
    const std::string head = kFirstLine + device.SlavePath() + " (COM3): permission denied.\n";
    struct Case {
        const char* group;
        mode_t mode;
        const char* runAs;  // nobody's only group
        std::string expected;
    };
    const Case cases[] = {
        {"dialout", 0660, "nogroup",
         head + "It belongs to user root and group dialout (crw-rw----).\n"
                "You (nobody) are not in group dialout.\n"
                "Fix: sudo usermod -aG dialout $USER, then log out and in again."},
        // nogroup is nobody's own group in the user database; a session
        // without it started before the user was "added".
        {"nogroup", 0660, "dialout",
         head + "It belongs to user root and group nogroup (crw-rw----).\n"
                "You (nobody) are in group nogroup, but this session began before you were "
                "added, so it does not count yet.\n"
                "Fix: log out and in again (or start Tarnvale from \"newgrp nogroup\")."},
        {"root", 0600, "nogroup",
         head + "It belongs to user root and group root (crw-------).\n"
                "No group may read and write it, only its owner. Fix: a udev rule that gives it "
                "a group, e.g. GROUP=\"dialout\", MODE=\"0660\", and that group to you."},
    };
    for (const Case& c : cases) {
        SetDevice(c.group, c.mode);
        EXPECT_EQ(OpenMessageAsNobody(3, c.runAs), c.expected);
    }
}

// Nobody may not look into root's descriptors, but /proc/locks names the
// holder of the lock to everyone.
TEST_F(AsNobodyTest, ALockHeldByAnotherUserIsNamedFromTheLockTable) {
    SetDevice("root", 0666);
    LockHolder holder(device.SlavePath());
    ASSERT_TRUE(Await([&] { return LockIsHeld(3); }));
    const std::string message = OpenMessageAsNobody(3, "nogroup");
    EXPECT_EQ(message, kFirstLine + device.SlavePath() +
                           " (COM3): in use by another program.\nIts lock is held by process " +
                           std::to_string(holder.Pid()) +
                           " (flock). Close that program and try again.");
}

}  // namespace
