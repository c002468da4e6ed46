#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of the program. The terminal itself takes no
// arguments; --help and --version only print, "-session ID" from a session
// manager is left to the application object, and anything else is refused
// with exit code 2. Reading never needs the application object, so it can
// run before any window system is contacted.
struct CommandLineOutcome {
    bool startProgram = true;  // nothing was given: open the window as usual
    QString message;           // printed when startProgram is false
    bool isError = false;      // message belongs on standard error
    int exitCode = 0;          // exit code when startProgram is false
};

// arguments[0] is the program's own name, as in argv.
CommandLineOutcome ReadCommandLine(const QStringList& arguments);

// The text of --help.
QString UsageText();
