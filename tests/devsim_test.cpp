// Runs the real tarnvale-devsim against a private ports folder and talks to it
// through its linked device as a raw tty, the way Tarnvale does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BuildInfo.h"
#include "plot/LineParser.h"

// Declared so the constructor can copy the test's own environment into the simulator's.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every wait in this suite ends after this long and then fails.
constexpr auto kPatience = 5s;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so Stdout and
// Stderr read as empty before the child has written anything.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Calls done about every 10 ms; it returns false only after a call to done has failed once
// kPatience has passed, so a slow condition costs at most about 5 s.
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The simulator as a child process, with TARNVALE_PORTS set and its output
// kept in files. Killed when the test ends before it does.
class Devsim {
  public:
    // The ports variable comes first, and any inherited TARNVALE_PORTS entry is dropped, so the
    // child can only see the test's private folder; 15 is the length of "TARNVALE_PORTS=".
    Devsim(const fs::path& ports, const fs::path& logs, const std::vector<std::string>& args)
        : FStdout(logs / "stdout"), FStderr(logs / "stderr") {
        std::vector<std::string> env = {"TARNVALE_PORTS=" + ports.string()};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "TARNVALE_PORTS=", 15) != 0) {
                env.emplace_back(*entry);
            }
        }
        // argv[0] is the binary's own path, followed by the test's arguments.
        std::vector<std::string> argv = {DEVSIM_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 are opened on files in the logs folder and truncated at each start,
        // so when a test starts several simulators in a row the files hold only the latest one's
        // output.
        posix_spawn_file_actions_addopen(&actions, 1, FStdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, FStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // The pointer vectors built by Pointers live until the end of this full expression, and
        // argv and env outlive the call, so the child gets valid strings; posix_spawn returns its
        // error rather than setting errno.
        const int error = posix_spawn(&FPid, DEVSIM_BINARY, &actions, nullptr,
                                      Pointers(argv).data(), Pointers(env).data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            ADD_FAILURE() << "cannot start " << DEVSIM_BINARY << ": " << std::strerror(error);
            FPid = -1;
        }
    }

    // Kills and reaps a child that is still running, so no zombie is left; a child already reaped
    // by WaitExit has FPid -1 and is skipped.
    ~Devsim() {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
    }

    void Signal(int signal) { kill(FPid, signal); }

    // The exit code, or nothing if the simulator did not end in time (or was
    // killed by a signal).
    std::optional<int> WaitExit() {
        // waitpid with WNOHANG is polled inside WaitUntil; on a timeout FPid stays set, so the
        // destructor still kills the child.
        int status = 0;
        if (FPid <= 0 || !WaitUntil([&] { return waitpid(FPid, &status, WNOHANG) == FPid; })) {
            return std::nullopt;
        }
        FPid = -1;
        // A child ended by a signal has WIFEXITED false and gives nothing, so EXPECT_EQ against 0
        // fails rather than passing by accident.
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    std::string Stdout() const { return ReadFile(FStdout); }
    std::string Stderr() const { return ReadFile(FStderr); }

  private:
    // Builds the null-terminated array posix_spawn needs; the pointers refer into strings, which
    // must not change while the array is used.
    static std::vector<char*> Pointers(std::vector<std::string>& strings) {
        std::vector<char*> pointers;
        for (std::string& s : strings) {
            pointers.push_back(s.data());
        }
        pointers.push_back(nullptr);
        return pointers;
    }

    fs::path FStdout;
    fs::path FStderr;
    pid_t FPid = -1;
};

// The device as a reader opens it: a raw tty, non-blocking.
class Tty {
  public:
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK makes
    // read return EAGAIN instead of blocking; cfmakeraw turns off echo, line editing and CR/LF
    // translation, so every byte value passes through unchanged.
    explicit Tty(const fs::path& path) {
        FFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (FFd < 0) {
            ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
            return;
        }
        termios raw{};
        tcgetattr(FFd, &raw);
        cfmakeraw(&raw);
        tcsetattr(FFd, TCSANOW, &raw);
    }
    ~Tty() {
        if (FFd >= 0) {
            close(FFd);
        }
    }

    // A short write fails the test, since the tests compare exact byte counts.
    void Write(const std::string& data) {
        ASSERT_EQ(write(FFd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    }

    // Reads until done(received) holds, the device hangs up, or patience runs out.
    std::string ReadUntil(const std::function<bool(const std::string&)>& done) {
        // Each poll waits for the time left plus 1 ms, so a remainder under a millisecond still
        // waits; a timeout or a poll error only loops back to the deadline check.
        std::string received;
        const auto deadline = Clock::now() + kPatience;
        char buffer[65536];
        while (FFd >= 0 && !done(received) && Clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd entry{FFd, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left.count()) + 1) <= 0) {
                continue;
            }
            const ssize_t count = read(FFd, buffer, sizeof buffer);
            if (count > 0) {
                received.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EAGAIN) {
                FHungUp = true;  // the simulator closed its end
                break;
            }
        }
        return received;
    }

    // Discards both queued input and output, as a serial program does when it opens a port.
    void Purge() { tcflush(FFd, TCIOFLUSH); }

    bool HungUp() const { return FHungUp; }

  private:
    int FFd = -1;
    bool FHungUp = false;
};

class DevsimTest : public ::testing::Test {
  protected:
    // mkdtemp fills in the XXXXXX in place; the ports folder itself is not created, so tests can
    // check that the simulator creates it only when it should.
    void SetUp() override {
        char pattern[] = "/tmp/devsim_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FRoot = pattern;
        FPorts = FRoot / "ports";
    }
    // The locked folder gets its owner permissions back first, or remove_all could not delete
    // inside it; errors are ignored because that folder exists only in one test.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(FRoot / "locked", fs::perms::owner_all, ignored);
        fs::remove_all(FRoot, ignored);
    }

    std::unique_ptr<Devsim> Start(const std::vector<std::string>& args) {
        return StartIn(FPorts, args);
    }
    // Logs always go to FRoot, so stdout and stderr sit next to the ports folder whichever folder
    // the simulator is given.
    std::unique_ptr<Devsim> StartIn(const fs::path& ports, const std::vector<std::string>& args) {
        return std::make_unique<Devsim>(ports, FRoot, args);
    }

    // For example, port 2 gives ports/com2.
    fs::path Link(int port) const { return FPorts / ("com" + std::to_string(port)); }

    // Waits for the simulator to link its device as comN.
    bool Linked(int port) const {
        // is_symlink does not follow the link, so a link to a device that cannot be opened still
        // counts as linked.
        return WaitUntil([&] { return fs::is_symlink(Link(port)); });
    }

    fs::path FRoot;
    fs::path FPorts;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(DevsimTest, EchoSendsBackEveryByteValueUnchanged) {
    auto devsim = Start({"--port", "2", "echo"});
    ASSERT_TRUE(Linked(2)) << devsim->Stderr();
    EXPECT_TRUE(WaitUntil([&] { return Contains(devsim->Stdout(), "serving COM2 on /dev/"); }))
        << devsim->Stdout();

    // Four rounds of all 256 values give 1024 bytes, in ascending order, which the echo must
    // return exactly.
    std::string sent;
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value) {
            sent += static_cast<char>(value);
        }
    }
    Tty tty(Link(2));
    tty.Write(sent);
    EXPECT_EQ(tty.ReadUntil([&](const std::string& got) { return got.size() >= sent.size(); }),
              sent);
}

bool IsPrintable(char c) {
    // Space is excluded: the range runs from 0x21 to 0x7E.
    return c >= '!' && c <= '~';
}

// Lines of 80 printable characters, each with CR LF; the last may be cut short.
bool IsText80(const std::string& data) {
    // Each line is 82 bytes: columns 0 to 79 printable, 80 CR and 81 LF; byte 165 falls in column
    // 1 and must be printable, and a cut-short tail only checks the bytes that are present.
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::size_t column = i % 82;
        const bool ok =
            column < 80 ? IsPrintable(data[i]) : data[i] == (column == 80 ? '\r' : '\n');
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool IsOneLine(const std::string& data) {
    return std::all_of(data.begin(), data.end(), IsPrintable);
}

bool HasEveryByteValue(const std::string& data) {
    // Only 256 distinct char values exist, so a set of size 256 means every byte value appeared.
    return std::set<char>(data.begin(), data.end()).size() == 256;
}

TEST_F(DevsimTest, FloodDeliversExactlyTheCountOfTheKindAskedThenExits) {
    struct Case {
        const char* kind;
        std::function<bool(const std::string&)> isOfKind;
    };
    const Case cases[] = {
        {"text80", IsText80},
        {"longline", IsOneLine},
        {"binary", HasEveryByteValue},
    };
    // Far more than the pty holds, and not a whole number of lines.
    const std::size_t count = 200'003;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto devsim = Start({"--port", "3", "flood", std::to_string(count), "--kind", c.kind});
        ASSERT_TRUE(Linked(3)) << devsim->Stderr();
        Tty tty(Link(3));
        // Not reading at first lets the pty's buffer fill, so the simulator
        // meets a full buffer and partial writes.
        std::this_thread::sleep_for(500ms);
        // The condition asks for more than count, so reading goes on until hang-up or patience
        // runs out, and any surplus byte would show in the size.
        const std::string received =
            tty.ReadUntil([&](const std::string& got) { return got.size() > count; });

        EXPECT_EQ(received.size(), count);
        EXPECT_TRUE(c.isOfKind(received));
        EXPECT_TRUE(tty.HungUp()) << "the simulator should exit once everything is read";
        EXPECT_EQ(devsim->WaitExit(), 0) << devsim->Stderr();
        // symlink_status does not follow the link, so a dangling link left behind would still
        // count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(Link(3))));
    }
}

TEST_F(DevsimTest, FloodWaitsForAReaderThatPurgesItsInputOnOpening) {
    // Without --port the simulator links com1, which is why Link(1) is used.
    auto devsim = Start({"flood", "1000"});
    ASSERT_TRUE(Linked(1)) << devsim->Stderr();
    // Bytes sent before anyone opens the port sit in the pty; a reader that
    // purges its input on opening, as serial programs do, would lose them.
    std::this_thread::sleep_for(300ms);
    Tty tty(Link(1));
    tty.Purge();
    // Reading goes on past 1000 bytes, so a flood sent before the purge and then repeated would
    // show up as too many bytes.
    const std::string received =
        tty.ReadUntil([](const std::string& got) { return got.size() > 1000; });
    EXPECT_EQ(received.size(), 1000u);
    EXPECT_EQ(devsim->WaitExit(), 0) << devsim->Stderr();
}

TEST_F(DevsimTest, ChatterSendsBannerCountedLinesAndEscapeSequences) {
    auto devsim = Start({"chatter", "--interval", "50"});
    ASSERT_TRUE(Linked(1)) << devsim->Stderr();
    Tty tty(Link(1));
    const std::string received =
        tty.ReadUntil([](const std::string& got) { return Contains(got, "line 4:"); });

    EXPECT_TRUE(received.starts_with("Tarnvale simulated device on COM1")) << received;
    // The parts are the counted lines, a clear-screen sequence, a cursor move to row 5, column 10,
    // and a bold attribute.
    for (const char* part : {"line 1:", "line 2:", "line 3:", "\x1b[2J", "\x1b[5;10H", "\x1b[1m"}) {
        EXPECT_TRUE(Contains(received, part)) << part << " missing in " << received;
    }
}

TEST_F(DevsimTest, PlotSendsABannerThenLinesOfThreeLabelledSeries) {
    auto devsim = Start({"plot", "--interval", "5"});
    ASSERT_TRUE(Linked(1)) << devsim->Stderr();
    Tty tty(Link(1));
    const std::string received = tty.ReadUntil(
        [](const std::string& got) { return std::count(got.begin(), got.end(), '\n') > 40; });

    EXPECT_TRUE(received.starts_with("Tarnvale simulated device, plot mode")) << received;
    LineParser parser;
    std::vector<LineParser::Row> rows;
    // LineParser takes the series names from the data it is fed and reports one row of values per
    // line; the row checks rely on index 0 being sine, 1 slow and 2 noisy.
    parser.Feed(std::span(reinterpret_cast<const uint8_t*>(received.data()), received.size()),
                [&](const LineParser::Row& row) { rows.push_back(row); });
    EXPECT_EQ(parser.Names(), (std::vector<std::string>{"sine", "slow", "noisy"}));
    ASSERT_GE(rows.size(), 40u);
    for (const LineParser::Row& row : rows) {
        EXPECT_LE(std::abs(row[0]), 10);
        EXPECT_GE(row[1], 15);
        EXPECT_LE(row[1], 25);
        EXPECT_FALSE(std::isnan(row[2]));
    }
}

// The shell plays what a board's console sends: a title string and a
// cursor-position query with every prompt, echo of typed text, coloured names.
TEST_F(DevsimTest, ShellEchoesAndAnswersInColourWithQueryingPrompts) {
    auto devsim = Start({"shell"});
    ASSERT_TRUE(Linked(1)) << devsim->Stderr();
    Tty tty(Link(1));
    const std::string greeting =
        tty.ReadUntil([](const std::string& got) { return got.ends_with("\x1b[6n"); });
    EXPECT_TRUE(Contains(greeting, "\x1b]0;root@tarnvale-sim: ~\x07")) << greeting;

    // The terminal's answer to the query and an arrow key are not typed text.
    tty.Write("l\x1b[5;1R\x1b[Ds\r");
    const std::string listing = tty.ReadUntil([](const std::string& got) {
        return Contains(got, "notes.txt") && got.ends_with("\x1b[6n");
    });
    EXPECT_TRUE(listing.starts_with("ls\r\n")) << listing;
    EXPECT_TRUE(Contains(listing, "\x1b[1;34mbin\x1b[0m")) << listing;

    // DEL removes the x, which the shell echoes as a backspace and an erase to the end of the
    // line; LF ends the line as CR does, and the echo shows the $((6*7)) literally rather than as
    // 42.
    tty.Write("echo hi-$((6*7))x\x7f\n");
    const std::string echoed =
        tty.ReadUntil([](const std::string& got) { return got.ends_with("\x1b[6n"); });
    EXPECT_TRUE(echoed.starts_with("echo hi-$((6*7))x\b\x1b[J\r\nhi-$((6*7))\r\n")) << echoed;
}

// What a macro polls: each answer is one line, and "status" counts, so a
// repeated poll shows on the console.
TEST_F(DevsimTest, ShellAnswersTheCommandsAMacroPolls) {
    auto devsim = Start({"shell"});
    ASSERT_TRUE(Linked(1)) << devsim->Stderr();
    Tty tty(Link(1));
    tty.ReadUntil([](const std::string& got) { return got.ends_with("\x1b[6n"); });

    // The three commands end with CR, CR LF and CR; the status counter must read seq=1 and then
    // seq=2 across the two polls.
    tty.Write("status\rstatus\r\nuptime\r");
    const std::string answers = tty.ReadUntil([](const std::string& got) {
        return Contains(got, "load average") && got.ends_with("\x1b[6n");
    });
    EXPECT_TRUE(Contains(answers, "status\r\nstatus: ok  seq=1  temp=21.5C  vbat=3.30V\r\n"))
        << answers;
    EXPECT_TRUE(Contains(answers, "status\r\nstatus: ok  seq=2  ")) << answers;
    EXPECT_TRUE(Contains(answers, "uptime\r\n up 0:00:")) << answers;
}

TEST_F(DevsimTest, FramesAreStxPayloadEtxWithOtherBytesBetween) {
    auto devsim = Start({"frames", "--interval", "50"});
    ASSERT_TRUE(Linked(1)) << devsim->Stderr();
    Tty tty(Link(1));
    const std::string received = tty.ReadUntil(
        [](const std::string& got) { return std::count(got.begin(), got.end(), '\x03') >= 2; });

    // The first ETX is found anywhere, so the assertion below also checks that it comes after the
    // first STX, and that another STX follows.
    const std::size_t start = received.find('\x02');
    const std::size_t end = received.find('\x03');
    const std::size_t next = received.find('\x02', end);
    ASSERT_TRUE(start < end && end < next && next != std::string::npos) << received;
    EXPECT_TRUE(Contains(received.substr(start + 1, end - start - 1), "frame")) << received;
    EXPECT_GT(next - end, 1u) << "no bytes between two frames";
}

TEST_F(DevsimTest, StopSignalRemovesTheLink) {
    // Each signal gets a fresh simulator, since the previous one has exited.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        auto devsim = Start({"echo"});
        ASSERT_TRUE(Linked(1)) << devsim->Stderr();
        devsim->Signal(signal);
        EXPECT_EQ(devsim->WaitExit(), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(Link(1))));
    }
}

TEST_F(DevsimTest, LiveLinkMakesTheNumberTakenAndIsLeftAlone) {
    fs::create_directories(FPorts);
    // /dev/null exists, so this link is live: the simulator must exit with 1 and leave the link
    // pointing where it did.
    fs::create_symlink("/dev/null", Link(5));

    auto devsim = Start({"--port", "5", "echo"});
    EXPECT_EQ(devsim->WaitExit(), 1);
    EXPECT_TRUE(Contains(devsim->Stderr(), "COM5 is taken: " + Link(5).string() + " exists"))
        << devsim->Stderr();
    EXPECT_EQ(fs::read_symlink(Link(5)), "/dev/null");
}

TEST_F(DevsimTest, StaleLinkOfAKilledDeviceIsReplaced) {
    fs::create_directories(FPorts);
    // FRoot/gone does not exist, so the link dangles and is treated as stale: the simulator
    // replaces it with its own device under /dev/.
    fs::create_symlink(FRoot / "gone", Link(6));

    auto devsim = Start({"--port", "6", "echo"});
    ASSERT_TRUE(WaitUntil([&] { return fs::read_symlink(Link(6)).string().starts_with("/dev/"); }))
        << devsim->Stderr();
    devsim->Signal(SIGINT);
    EXPECT_EQ(devsim->WaitExit(), 0);
}

TEST_F(DevsimTest, UnwritablePortsFolderIsReported) {
    // A plain file where a folder is needed makes FRoot/file/ports impossible to create.
    std::ofstream(FRoot / "file") << "not a folder";
    std::vector<fs::path> folders = {FRoot / "file" / "ports"};
    if (geteuid() != 0) {  // root writes into read-only folders anyway
        fs::create_directories(FRoot / "locked");
        fs::permissions(FRoot / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        folders.push_back(FRoot / "locked");
    }
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(folder);
        auto devsim = StartIn(folder, {"echo"});
        EXPECT_EQ(devsim->WaitExit(), 1);
        EXPECT_TRUE(Contains(devsim->Stderr(), "cannot write the ports folder " + folder.string()))
            << devsim->Stderr();
    }
}

TEST_F(DevsimTest, BadArgumentsShowWhatIsWrongAndTheUsage) {
    struct Case {
        std::vector<std::string> args;
        const char* complaint;
    };
    // Every argument error exits with 2, prints the usage, and creates no ports folder.
    const Case cases[] = {
        {{"--port", "0", "echo"}, "1..255, not '0'"},
        {{"--port", "256", "echo"}, "1..255, not '256'"},
        {{"--port", "x", "echo"}, "1..255, not 'x'"},
        {{}, "no mode"},
        {{"dance"}, "unknown mode 'dance'"},
        {{"flood"}, "flood needs a byte count"},
        {{"flood", "10", "--kind", "poetry"}, "unknown flood kind 'poetry'"},
        {{"echo", "--interval", "10"}, "unexpected argument '--interval'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.complaint);
        auto devsim = Start(c.args);
        EXPECT_EQ(devsim->WaitExit(), 2);
        const std::string errors = devsim->Stderr();
        EXPECT_TRUE(Contains(errors, c.complaint)) << errors;
        EXPECT_TRUE(Contains(errors, "Usage: tarnvale-devsim")) << errors;
        EXPECT_FALSE(fs::exists(FPorts));
    }
}

TEST_F(DevsimTest, HelpAndVersionPrintAndLinkNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string printed;
    };
    const std::string version = std::string("tarnvale-devsim ") + kTarnvaleVersion + "\n";
    // Help wins over version in either order, and --version after an unknown mode still prints the
    // version, so options are handled before the mode is checked.
    const Case cases[] = {
        {{"--help"}, "Usage: tarnvale-devsim"},
        {{"echo", "-h"}, "Usage: tarnvale-devsim"},
        {{"--version", "--help"}, "Usage: tarnvale-devsim"},
        {{"--version"}, version},
        {{"-v"}, version},
        {{"dance", "--version"}, version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        auto devsim = Start(c.args);
        EXPECT_EQ(devsim->WaitExit(), 0);
        // rfind with position 0 equal to 0 is a starts-with test.
        EXPECT_EQ(devsim->Stdout().rfind(c.printed, 0), 0u) << devsim->Stdout();
        EXPECT_EQ(devsim->Stderr(), "");
        EXPECT_FALSE(fs::exists(FPorts));
    }
}

}  // namespace
