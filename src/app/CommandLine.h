#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// What the command line asks of the program: open the window (started with a
// port, a rate, a settings file, the port opened at once), only print
// (--help, --version), or ask a running window to let go of its port or take
// it back (--release, --reclaim, --release-while). "-session ID" from a
// session manager is left to the application object. Anything not understood
// is refused with one line for standard error and exit code 2. Reading never
// needs the application object, so it runs before any window system or bus is
// contacted.
struct CommandLineOutcome {
    enum class Action { OpenWindow, Print, Release, Reclaim, ReleaseWhile };
    Action action = Action::OpenWindow;
    QString message;       // printed for Print (and for a refusal)
    bool isError = false;  // message belongs on standard error
    int exitCode = 0;      // exit code for Print

    // OpenWindow: --port, or for the other actions the port they name. "COMn"
    // (upper case) or an absolute device path; empty: not given.
    QString port;
    uint32_t baudRate = 0;      // --baud; 0: not given
    QString settingsFile;       // --settings or --user-settings, absolute; empty: not given
    bool userSettings = false;  // --user-settings: kept at every close (SettingsClaim)
    bool openPort = false;      // --open
    QStringList command;        // --release-while: the command and its arguments
};

// arguments[0] is the program's own name, as in argv. --baud takes any rate
// from 1 to 2147483647.
CommandLineOutcome ReadCommandLine(const QStringList& arguments);

// The text of --help.
QString UsageText();
