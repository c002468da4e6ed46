// What the command line makes of its arguments, before any window exists.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "BuildInfo.h"
#include "support/PtyDevice.h"
#include "support/QStringPrinter.h"

namespace {

using Action = CommandLineOutcome::Action;

// Every case passes the program name as the first entry, as the process's own argument list would.
CommandLineOutcome Read(const QStringList& arguments) {
    return ReadCommandLine(arguments);
}

// Help wins over every other option: "--version --help" and "--port COM3 --help" both print the
// usage. Help and version alike end with the Print action, no error flag and exit code 0.
TEST(CommandLineTest, HelpAndVersionPrintAndExitZero) {
    struct Case {
        QStringList arguments;
        QString printed;
    };
    // The version line is the program name, a space, kTarnvaleVersion and a newline, compared as
    // the whole printed text.
    const QString version = QStringLiteral("tarnvale %1\n").arg(kTarnvaleVersion);
    const Case cases[] = {
        {{"tarnvale", "--help"}, UsageText()},
        {{"tarnvale", "-h"}, UsageText()},
        {{"tarnvale", "--version", "--help"}, UsageText()},
        {{"tarnvale", "--port", "COM3", "--help"}, UsageText()},
        {{"tarnvale", "--version"}, version},
        {{"tarnvale", "-v"}, version},
    };
    for (const Case& c : cases) {
        // Joining the arguments into the trace means a failing case names the command line it came
        // from.
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLineOutcome outcome = Read(c.arguments);
        EXPECT_EQ(outcome.action, Action::Print);
        EXPECT_FALSE(outcome.isError);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.message, c.printed);
    }
}

// Only the opening of the usage is fixed; every other part is checked as a substring, so their
// order and the text around them may change.
TEST(CommandLineTest, UsageListsEveryOptionWhereThingsAreAndTheExitCodes) {
    const QString usage = UsageText();
    EXPECT_TRUE(usage.startsWith("Usage: tarnvale [--port PORT] [--baud RATE]"))
        << usage.toStdString();
    for (const char* part :
         {"--port PORT", "--baud RATE", "--settings FILE", "--user-settings", "--open",
          "--release PORT", "--reclaim PORT", "--release-while PORT -- COMMAND", "--help",
          "--version", "org.tarnvale.Tarnvale", "$TARNVALE_PORTS", "~/.config/tarnvale/ports",
          "$XDG_CONFIG_HOME/tarnvale/tarnvale.ini", "Exit status:",
          "  1  no running Tarnvale holds the port", "  2  the command line was not understood"}) {
        EXPECT_TRUE(usage.contains(part)) << part;
    }
}

// What opens the window, and with which start values.
TEST(CommandLineTest, WindowOptionsAreReadIntoTheirValues) {
    // HOME points at a fresh temporary folder and XDG_CONFIG_HOME is unset, so --user-settings
    // resolves to HOME/.config/tarnvale/tarnvale.ini inside that folder.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    // A relative --settings name is made absolute against the current folder: "lab/board.ini" is
    // expected as here + "/lab/board.ini".
    const QString here = QDir::currentPath();
    // A device path starts the window with the COM name that leads to it.
    ScopedPortsFolder ports;
    PtyDevice device(7, &ports);
    const QString devicePath = QString::fromStdString(device.SlavePath());
    // The device path, this comN link and a path with "/dev/../" in front all have to come out as
    // "COM7", so the name is matched after the path is resolved.
    const QString link = QString::fromStdString(ports.Path()) + "/com7";
    struct Case {
        QStringList arguments;
        QString port;
        uint32_t baud;
        QString settings;
        bool open;
    };
    // No arguments give an empty port, baud 0, no settings file and no open. "-session" with its
    // value is accepted and ignored, "--port=com12" comes out as "COM12", and any whole rate from
    // 1 to 2147483647 is taken, 12345 included.
    const Case cases[] = {
        {{"tarnvale"}, "", 0, "", false},
        {{"tarnvale", "-session", "10d1e5f_1"}, "", 0, "", false},
        {{"tarnvale", "--port", "COM7"}, "COM7", 0, "", false},
        {{"tarnvale", "--port=com12", "--open"}, "COM12", 0, "", true},
        {{"tarnvale", "--port", devicePath, "--baud", "115200"}, "COM7", 115200, "", false},
        {{"tarnvale", "--port", link}, "COM7", 0, "", false},
        {{"tarnvale", "--port", "/dev/../" + devicePath}, "COM7", 0, "", false},
        {{"tarnvale", "--baud", "110"}, "", 110, "", false},
        {{"tarnvale", "--baud", "256000", "--open"}, "", 256000, "", true},
        {{"tarnvale", "--baud", "1500000", "--open"}, "", 1500000, "", true},
        {{"tarnvale", "--baud", "921600"}, "", 921600, "", false},
        {{"tarnvale", "--baud", "12345"}, "", 12345, "", false},
        {{"tarnvale", "--baud", "2147483647"}, "", 2147483647, "", false},
        {{"tarnvale", "--settings", "/tmp/board.ini"}, "", 0, "/tmp/board.ini", false},
        {{"tarnvale", "--settings", "lab/board.ini"}, "", 0, here + "/lab/board.ini", false},
        {{"tarnvale", "--user-settings"},
         "",
         0,
         home.path() + "/.config/tarnvale/tarnvale.ini",
         false},
    };
    // Each case has to open the window with an empty message; the message is streamed on failure
    // to show a refusal's reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLineOutcome outcome = Read(c.arguments);
        EXPECT_EQ(outcome.action, Action::OpenWindow) << outcome.message.toStdString();
        EXPECT_EQ(outcome.message, "");
        EXPECT_EQ(outcome.port, c.port);
        EXPECT_EQ(outcome.baudRate, c.baud);
        EXPECT_EQ(outcome.settingsFile, c.settings);
        EXPECT_EQ(outcome.openPort, c.open);
    }
}

// XDG_CONFIG_HOME counts only when it is absolute; a trailing slash gives no doubled slash, and an
// empty or relative value falls back to HOME/.config.
TEST(CommandLineTest, UserSettingsFollowXdgConfigHomeWhenItIsAbsolute) {
    qputenv("HOME", "/home/ada");
    const std::pair<const char*, QString> cases[] = {
        {"/srv/config", "/srv/config/tarnvale/tarnvale.ini"},
        {"/srv/config/", "/srv/config/tarnvale/tarnvale.ini"},
        {"", "/home/ada/.config/tarnvale/tarnvale.ini"},
        {"relative/config", "/home/ada/.config/tarnvale/tarnvale.ini"},
    };
    for (const auto& [config, expected] : cases) {
        SCOPED_TRACE(config);
        qputenv("XDG_CONFIG_HOME", config);
        EXPECT_EQ(Read({"tarnvale", "--user-settings"}).settingsFile, expected);
    }
    // Unset at the end, so later tests in the same process do not inherit "relative/config".
    qunsetenv("XDG_CONFIG_HOME");
}

// After "--" every argument is the command as given, including "--port" meant for the command and
// a later "--". A port given as "com2" comes out as "COM2", while /dev/ttyUSB0 stays as written.
TEST(CommandLineTest, RemoteRequestsNameTheirPortAndCommand) {
    struct Case {
        QStringList arguments;
        Action action;
        QString port;
        QStringList command;
    };
    const Case cases[] = {
        {{"tarnvale", "--release", "COM3"}, Action::Release, "COM3", {}},
        {{"tarnvale", "--reclaim", "/dev/ttyUSB0"}, Action::Reclaim, "/dev/ttyUSB0", {}},
        {{"tarnvale", "--release-while", "/dev/ttyUSB0", "--", "esptool.py", "--port",
          "/dev/ttyUSB0", "write_flash", "0x0", "fw.bin"},
         Action::ReleaseWhile,
         "/dev/ttyUSB0",
         {"esptool.py", "--port", "/dev/ttyUSB0", "write_flash", "0x0", "fw.bin"}},
        {{"tarnvale", "--release-while=com2", "--", "sh", "-c", "exit 3", "--"},
         Action::ReleaseWhile,
         "COM2",
         {"sh", "-c", "exit 3", "--"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLineOutcome outcome = Read(c.arguments);
        EXPECT_EQ(outcome.action, c.action) << outcome.message.toStdString();
        EXPECT_EQ(outcome.port, c.port);
        EXPECT_EQ(outcome.command, c.command);
    }
}

// Every refusal must end with the Print action, the error flag, exit code 2 and a single line of
// the form "tarnvale: <complaint> (try 'tarnvale --help')".
TEST(CommandLineTest, AnythingElseIsRefusedInOneLineWithExitTwo) {
    qputenv("HOME", "/home/ada");
    // The ports folder is in place so "/dev/null" is refused because no comN link in it leads
    // there.
    ScopedPortsFolder ports;
    struct Case {
        QStringList arguments;
        QString complaint;
    };
    // "-style" is refused although "-session" is accepted elsewhere; for --baud, 0 and 2147483648
    // lie just outside 1..2147483647 and signs are refused; COM0 and COM256 lie just outside
    // COM1..COM255.
    const Case cases[] = {
        {{"tarnvale", "--bogus"}, "Unknown option 'bogus'."},
        {{"tarnvale", "-x"}, "Unknown option 'x'."},
        {{"tarnvale", "-style", "fusion"}, "Unknown option 'style'."},
        {{"tarnvale", "--version=2"}, "Unexpected value after '--version'."},
        {{"tarnvale", "-session"}, "Missing value after '-session'."},
        {{"tarnvale", "--port"}, "Missing value after '--port'."},
        {{"tarnvale", "settings.ini"}, "unexpected argument 'settings.ini'"},
        {{"tarnvale", "--help", "extra"}, "unexpected argument 'extra'"},
        {{"tarnvale", "--baud", "12345x"},
         "--baud '12345x': not a rate; give a whole number from 1 to 2147483647"},
        {{"tarnvale", "--baud", "0"}, "--baud '0': not a rate"},
        {{"tarnvale", "--baud", "2147483648"}, "--baud '2147483648': not a rate"},
        {{"tarnvale", "--baud", "-9600"}, "--baud '-9600': not a rate"},
        {{"tarnvale", "--baud", "+9600"}, "--baud '+9600': not a rate"},
        {{"tarnvale", "--baud", ""}, "--baud '': not a rate"},
        {{"tarnvale", "--port", "COM0"}, "--port 'COM0': not a port; give COM1..COM255 or a"},
        {{"tarnvale", "--port", "COM256"}, "--port 'COM256': not a port"},
        {{"tarnvale", "--port", "ttyUSB0"}, "--port 'ttyUSB0': not a port"},
        {{"tarnvale", "--port", "3"}, "--port '3': not a port"},
        {{"tarnvale", "--port", "/dev/null"},
         "--port '/dev/null': no COM name leads to this device; link it as comN in the ports"},
        {{"tarnvale", "--port", "COM1", "--port", "COM2"}, "--port is given more than once"},
        {{"tarnvale", "--settings", ""}, "--settings needs a file name"},
        {{"tarnvale", "--settings", "a.ini", "--user-settings"},
         "--settings and --user-settings cannot be used together"},
        {{"tarnvale", "--release", "COM1", "--reclaim", "COM1"},
         "--release and --reclaim cannot be used together"},
        {{"tarnvale", "--release", "COM1", "--open"}, "--open cannot be used with --release"},
        {{"tarnvale", "--reclaim", "COM1", "--baud", "9600"},
         "--baud cannot be used with --reclaim"},
        {{"tarnvale", "--release", "nowhere"}, "--release 'nowhere': not a port"},
        {{"tarnvale", "--release-while", "COM1"}, "--release-while needs a command after --"},
        {{"tarnvale", "--release-while", "COM1", "--"}, "--release-while needs a command"},
        {{"tarnvale", "--release-while", "COM1", "flash.sh"}, "unexpected argument 'flash.sh'"},
        {{"tarnvale", "--release", "COM1", "--", "flash.sh"},
         "only --release-while runs a command given after --"},
        {{"tarnvale", "--", "flash.sh"}, "only --release-while runs a command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLineOutcome outcome = Read(c.arguments);
        EXPECT_EQ(outcome.action, Action::Print);
        EXPECT_TRUE(outcome.isError);
        EXPECT_EQ(outcome.exitCode, 2);
        // Checking only the start lets a case give just the opening of a long complaint, as the
        // COM0 case does with "...give COM1..COM255 or a".
        EXPECT_TRUE(outcome.message.startsWith("tarnvale: " + c.complaint))
            << outcome.message.toStdString();
        EXPECT_TRUE(outcome.message.endsWith(" (try 'tarnvale --help')\n"))
            << outcome.message.toStdString();
        // Exactly one newline, with the endsWith check above, means the whole message is one line
        // ending in a newline.
        EXPECT_EQ(outcome.message.count('\n'), 1) << outcome.message.toStdString();
    }
}

}  // namespace
