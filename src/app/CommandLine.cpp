/*
 * Turns the program's argument list into one CommandLineOutcome, and refuses anything it does not
 * understand. ReadCommandLine splits off whatever follows "--", lets QCommandLineParser check the
 * options, then runs its checks in a fixed order: help and version, repeated options, the single
 * remote action, the port, the rate, and the settings file. Each failed check returns at once
 * through Refuse, so only the first problem is reported and the options after it are never
 * examined. Port values pass through PortValue, and for the window also through PortNumberFor,
 * while UsageText holds the text that --help prints.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QDir>

#include "BuildInfo.h"
#include "serial/PortLookup.h"
#include "serial/PortNames.h"

namespace {

// The exit code of every refusal, matching status 2 in the usage text.
constexpr int ExitBadCommandLine = 2;
const QString DashDash = QStringLiteral("--");

// The action is Print, and the other fields keep the CommandLineOutcome defaults: isError false
// and exit code 0, so the text goes to standard output.
CommandLineOutcome Print(const QString& text) {
    CommandLineOutcome outcome;
    outcome.action = CommandLineOutcome::Action::Print;
    outcome.message = text;
    return outcome;
}

// One line, as command-line tools refuse.
CommandLineOutcome Refuse(const QString& complaint) {
    // For example, Refuse("unexpected argument 'x'") gives "tarnvale: unexpected argument 'x' (try
    // 'tarnvale --help')" and a newline, marked for standard error with exit code 2.
    CommandLineOutcome outcome =
        Print(QStringLiteral("tarnvale: %1 (try 'tarnvale --help')\n").arg(complaint));
    outcome.isError = true;
    outcome.exitCode = ExitBadCommandLine;
    return outcome;
}

// "COMn" for a COM name in any case, an absolute path for anything with a
// slash in it (relative to the current directory), else empty.
QString PortValue(const QString& value) {
    // ComNumber is positive only for a COM name, so "com7" becomes "COM7"; zero or less falls
    // through to the path test.
    if (const int number = PortNames::ComNumber(value.toStdString()); number > 0) {
        return QStringLiteral("COM%1").arg(number);
    }
    // cleanPath drops "." and ".." parts, so "./ttyUSB0" run in /dev gives "/dev/ttyUSB0". A bare
    // "ttyUSB0" has no slash, yields empty, and the caller refuses it.
    if (value.contains(QLatin1Char('/'))) {
        return QDir::cleanPath(QDir::current().absoluteFilePath(value));
    }
    return {};
}

// $XDG_CONFIG_HOME/tarnvale/tarnvale.ini, with ~/.config where the variable
// is unset, empty or relative (as the XDG rules say); empty without a home.
QString UserSettingsFile() {
    // For example, XDG_CONFIG_HOME="/tmp/cfg" gives "/tmp/cfg/tarnvale/tarnvale.ini", while "cfg"
    // is relative and falls back to HOME.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) {
            return {};
        }
        config = home + QStringLiteral("/.config");
    }
    // cleanPath also removes a doubled slash when the variable ends in "/", as in "/tmp/cfg/".
    return QDir::cleanPath(config + QStringLiteral("/tarnvale/tarnvale.ini"));
}

// The highest rate --baud takes (the settings file keeps rates as 32-bit
// signed numbers); no UART comes near it.
constexpr qulonglong kMaxRate = 2147483647;

}  // namespace

CommandLineOutcome ReadCommandLine(const QStringList& arguments) {
    using Action = CommandLineOutcome::Action;
    QCommandLineParser parser;
    // "-style" is one unknown option, not the letters s, t, y, l and e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The descriptions stay empty because UsageText writes the help text itself. An option built
    // with a third argument (a value name) takes a value, and the others are flags.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("port"));
    const QCommandLineOption baud(QStringLiteral("baud"), QString(), QStringLiteral("rate"));
    const QCommandLineOption settings(QStringLiteral("settings"), QString(),
                                      QStringLiteral("file"));
    const QCommandLineOption userSettings(QStringLiteral("user-settings"), QString());
    const QCommandLineOption open(QStringLiteral("open"), QString());
    const QCommandLineOption release(QStringLiteral("release"), QString(), QStringLiteral("port"));
    const QCommandLineOption reclaim(QStringLiteral("reclaim"), QString(), QStringLiteral("port"));
    const QCommandLineOption releaseWhile(QStringLiteral("release-while"), QString(),
                                          QStringLiteral("port"));
    // A session manager restarts the program it saved with "-session ID";
    // the application object takes that one itself.
    const QCommandLineOption session(QStringLiteral("session"), QString(), QStringLiteral("id"));
    // session is registered only so that the parser accepts it instead of refusing it as unknown;
    // nothing below reads its value.
    parser.addOptions({help, version, port, baud, settings, userSettings, open, release, reclaim,
                       releaseWhile, session});

    // What follows "--" is a command to run, never options of ours.
    const qsizetype dashDash = arguments.indexOf(DashDash, 1);
    // The search starts at index 1, which skips argv[0]. "tarnvale --release-while COM3 -- make
    // flash" gives ours = [tarnvale, --release-while, COM3] and command = [make, flash]; a later
    // "--" stays inside the command.
    const QStringList ours = dashDash < 0 ? arguments : arguments.mid(0, dashDash);
    const QStringList command = dashDash < 0 ? QStringList() : arguments.mid(dashDash + 1);

    // parse fails on unknown options and on options that lack their value; its error text becomes
    // the one-line refusal.
    if (!parser.parse(ours)) {
        return Refuse(parser.errorText());
    }
    // Any word that is not an option or an option's value is refused here, before --help is looked
    // at.
    if (!parser.positionalArguments().isEmpty()) {
        return Refuse(QStringLiteral("unexpected argument '%1'")
                          .arg(parser.positionalArguments().constFirst()));
    }
    // Help and version are answered before the remaining checks, so "--help --baud x" prints the
    // help rather than refusing the rate.
    if (parser.isSet(help)) {
        return Print(UsageText());
    }
    if (parser.isSet(version)) {
        return Print(QStringLiteral("tarnvale %1\n").arg(QLatin1String(kTarnvaleVersion)));
    }
    // values() counts every occurrence, so "--port COM1 --port COM2" is refused instead of one of
    // them silently winning. Flags such as --open may repeat.
    for (const QCommandLineOption* option :
         {&port, &baud, &settings, &release, &reclaim, &releaseWhile}) {
        if (parser.values(*option).size() > 1) {
            return Refuse(QStringLiteral("--%1 is given more than once").arg(option->names()[0]));
        }
    }

    CommandLineOutcome outcome;
    const QCommandLineOption* remote = nullptr;
    // The first remote option found, in the order release, reclaim, release-while, becomes remote.
    // So "--reclaim A --release B" is reported as "--release and --reclaim cannot be used
    // together".
    for (const auto& [option, action] :
         {std::pair{&release, Action::Release}, std::pair{&reclaim, Action::Reclaim},
          std::pair{&releaseWhile, Action::ReleaseWhile}}) {
        if (!parser.isSet(*option)) {
            continue;
        }
        if (remote != nullptr) {
            return Refuse(QStringLiteral("--%1 and --%2 cannot be used together")
                              .arg(remote->names()[0], option->names()[0]));
        }
        remote = option;
        outcome.action = action;
    }
    if (remote != nullptr) {
        // A remote action talks to a running window, so the options that shape a new window are
        // refused alongside it.
        for (const QCommandLineOption* option : {&port, &baud, &settings, &userSettings, &open}) {
            if (parser.isSet(*option)) {
                return Refuse(QStringLiteral("--%1 cannot be used with --%2")
                                  .arg(option->names()[0], remote->names()[0]));
            }
        }
    }
    // This also covers a "--" given with no remote action, even when nothing follows it.
    if (dashDash >= 0 && remote != &releaseWhile) {
        return Refuse(QStringLiteral("only --release-while runs a command given after --"));
    }
    // "--release-while COM3 --" alone leaves the command empty.
    if (remote == &releaseWhile && command.isEmpty()) {
        return Refuse(QStringLiteral("--release-while needs a command after --"));
    }
    outcome.command = command;

    // The remote options take the port as their own value, and otherwise it is --port. names()[0]
    // then names the right option in the message.
    const QCommandLineOption& portOption = remote != nullptr ? *remote : port;
    if (parser.isSet(portOption)) {
        const QString value = parser.value(portOption);
        outcome.port = PortValue(value);
        if (outcome.port.isEmpty()) {
            return Refuse(
                QStringLiteral("--%1 '%2': not a port; give COM1..COM255 or a device path")
                    .arg(portOption.names()[0], value));
        }
        // The window's port box holds COM names; a running window finds a
        // path in its own ports table.
        if (remote == nullptr && outcome.port.startsWith(QLatin1Char('/'))) {
            // Only the window needs a COM name, so it swaps the path for its number here. The
            // remote actions keep the absolute path and pass it on as it is.
            const int number = PortNumberFor(outcome.port.toStdString());
            if (number == 0) {
                return Refuse(QStringLiteral("--port '%1': no COM name leads to this device; "
                                             "link it as comN in the ports folder")
                                  .arg(value));
            }
            outcome.port = QStringLiteral("COM%1").arg(number);
        }
    }

    if (parser.isSet(baud)) {
        const QString value = parser.value(baud);
        bool number = false;
        const qulonglong rate = value.toULongLong(&number);
        // An empty value fails the conversion first, so front() is never reached on an empty
        // string. The first-character test refuses signs or spaces the conversion might accept.
        // For example, "0" and "2147483648" are refused and "921600" is taken.
        if (!number || rate == 0 || rate > kMaxRate || !value.front().isDigit()) {
            return Refuse(
                QStringLiteral("--baud '%1': not a rate; give a whole number from 1 to %2")
                    .arg(value)
                    .arg(kMaxRate));
        }
        // rate is at most kMaxRate here, so it fits in 32 bits.
        outcome.baudRate = static_cast<uint32_t>(rate);
    }

    // Both options name the settings file, so giving them together is refused rather than letting
    // one override the other.
    if (parser.isSet(settings) && parser.isSet(userSettings)) {
        return Refuse(QStringLiteral("--settings and --user-settings cannot be used together"));
    }
    if (parser.isSet(settings)) {
        const QString value = parser.value(settings);
        // "--settings=" gets past the parser with an empty value.
        if (value.isEmpty()) {
            return Refuse(QStringLiteral("--settings needs a file name"));
        }
        // Stored as an absolute path: "conf/a.ini" given in /home/u becomes "/home/u/conf/a.ini".
        outcome.settingsFile = QDir::cleanPath(QDir::current().absoluteFilePath(value));
    }
    if (parser.isSet(userSettings)) {
        outcome.settingsFile = UserSettingsFile();
        outcome.userSettings = true;
        if (outcome.settingsFile.isEmpty()) {
            return Refuse(
                QStringLiteral("--user-settings: neither XDG_CONFIG_HOME nor HOME is set"));
        }
    }
    // Only reached without a remote action when --open was given, because the remote actions
    // refuse it earlier.
    outcome.openPort = parser.isSet(open);
    return outcome;
}

// Ends in a newline, and Print passes it on unchanged for --help.
QString UsageText() {
    return QStringLiteral(
        "Usage: tarnvale [--port PORT] [--baud RATE] [--settings FILE | --user-settings]\n"
        "                [--open]\n"
        "       tarnvale --release PORT | --reclaim PORT\n"
        "       tarnvale --release-while PORT -- COMMAND [ARGUMENT...]\n"
        "       tarnvale --help | --version\n"
        "\n"
        "Tarnvale is a serial-port terminal. Open a port with chosen line settings,\n"
        "type to the device, and watch what it sends as text and as a hexadecimal\n"
        "dump. Started without options, it opens its window with the settings of\n"
        "tarnvale.ini in the current directory and no port open.\n"
        "\n"
        "Options:\n"
        "  --port PORT           start with PORT in the port box: COM1..COM255, or a\n"
        "                        device path, shown as the COM name that leads to it\n"
        "  --baud RATE           start with that baud rate: any rate the port's driver\n"
        "                        takes (921600, 1500000 ...); one the port page does\n"
        "                        not list goes into its \"Other:\" box\n"
        "  --settings FILE       read and save the settings in FILE instead of\n"
        "                        ./tarnvale.ini\n"
        "  --user-settings       the same with $XDG_CONFIG_HOME/tarnvale/tarnvale.ini\n"
        "                        (~/.config/tarnvale/, made on the first save)\n"
        "  --open                open the port at once\n"
        "  --release PORT        ask the running Tarnvale that holds PORT to let go\n"
        "                        of it, so that another program can open it\n"
        "  --reclaim PORT        ask the Tarnvale that released PORT to open it again\n"
        "  --release-while PORT -- COMMAND [ARGUMENT...]\n"
        "                        release PORT, run COMMAND on this terminal, take the\n"
        "                        port back when it ends (also when it fails), and exit\n"
        "                        with its status\n"
        "  -h, --help            show this text and exit\n"
        "  -v, --version         show the version and exit\n"
        "\n"
        "A running window answers on the session D-Bus as org.tarnvale.Tarnvale\n"
        "(object /org/tarnvale/Tarnvale): Release(port), Reclaim(port) and the\n"
        "property DevicePath. With \"Reopen when the device returns\" ticked, a\n"
        "released port is taken back by itself once the other program closed it.\n"
        "\n"
        "Ports are named COM1..COM255. A file or symlink comN in the ports folder\n"
        "names the device for COMN, for example\n"
        "  ln -s /dev/ttyUSB0 ~/.config/tarnvale/ports/com7\n"
        "The ports folder is $TARNVALE_PORTS, else $XDG_CONFIG_HOME/tarnvale/ports,\n"
        "else ~/.config/tarnvale/ports. Without a link, ttyS<k> is COM(k+1),\n"
        "ttyUSB<k> COM(k+33), ttyACM<k> COM(k+65), ttyAMA<k> COM(k+97), and other\n"
        "serial devices take the free numbers from COM129 on.\n"
        "\n"
        "Settings are read at start-up from tarnvale.ini in the current directory,\n"
        "or the file --settings names; \"Over Write\" saves them there. tarnvale(1)\n"
        "lists the keys of that file.\n"
        "\n"
        "Exit status:\n"
        "  0  the window was closed, --help or --version was shown, or the port\n"
        "     was released or taken back\n"
        "  1  no running Tarnvale holds the port, or it could not take it back\n"
        "  2  the command line was not understood; no window was opened\n"
        "  --release-while exits with the command's status (127: not found).\n");
}
