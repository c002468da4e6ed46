#include "app/CommandLine.h"

#include <QCommandLineParser>

#include "BuildInfo.h"

namespace {

constexpr int ExitBadCommandLine = 2;

CommandLineOutcome Print(const QString& text) {
    CommandLineOutcome outcome;
    outcome.startProgram = false;
    outcome.message = text;
    return outcome;
}

CommandLineOutcome Refuse(const QString& complaint) {
    CommandLineOutcome outcome;
    outcome.startProgram = false;
    outcome.message = QStringLiteral("tarnvale: %1\nTry 'tarnvale --help' for more information.\n")
                          .arg(complaint);
    outcome.isError = true;
    outcome.exitCode = ExitBadCommandLine;
    return outcome;
}

}  // namespace

CommandLineOutcome ReadCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // "-style" is one unknown option, not the letters s, t, y, l and e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show the usage."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    // A session manager restarts the program it saved with "-session ID";
    // the application object takes that one itself.
    QCommandLineOption session(QStringLiteral("session"), QString(), QStringLiteral("id"));
    session.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(session);

    if (!parser.parse(arguments)) {
        return Refuse(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Refuse(QStringLiteral("unexpected argument '%1'; the program takes none")
                          .arg(parser.positionalArguments().constFirst()));
    }
    if (parser.isSet(help)) {
        return Print(UsageText());
    }
    if (parser.isSet(version)) {
        return Print(QStringLiteral("tarnvale %1\n").arg(QLatin1String(kTarnvaleVersion)));
    }
    return {};
}

QString UsageText() {
    return QStringLiteral(
        "Usage: tarnvale [--help | --version]\n"
        "\n"
        "Tarnvale is a serial-port terminal. Open a port with chosen line settings,\n"
        "type to the device, and watch what it sends as text and as a hexadecimal\n"
        "dump. Everything is done in its window; it takes no other arguments.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this text and exit\n"
        "  -v, --version  show the version and exit\n"
        "\n"
        "Ports are named COM1..COM255. A file or symlink comN in the ports folder\n"
        "names the device for COMN, for example\n"
        "  ln -s /dev/ttyUSB0 ~/.config/tarnvale/ports/com7\n"
        "The ports folder is $TARNVALE_PORTS, else $XDG_CONFIG_HOME/tarnvale/ports,\n"
        "else ~/.config/tarnvale/ports. Without a link, ttyS<k> is COM(k+1),\n"
        "ttyUSB<k> COM(k+33), ttyACM<k> COM(k+65), ttyAMA<k> COM(k+97), and other\n"
        "serial devices take the free numbers from COM129 on.\n"
        "\n"
        "Settings are read at start-up from tarnvale.ini in the current directory;\n"
        "\"Over Write\" saves them there. tarnvale(1) lists the keys of that file.\n"
        "\n"
        "Exit status:\n"
        "  0  the window was closed, or --help or --version was shown\n"
        "  2  the command line was not understood; no window was opened\n");
}
