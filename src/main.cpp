// Tarnvale: a serial-port terminal. Takes no arguments; --help and --version
// are answered before any window system is contacted.

#include <QApplication>
#include <cstdio>

#include "app/ApplicationIdentity.h"
#include "app/CommandLine.h"
#include "app/FileSizeSignal.h"
#include "mainwindow/LineEditBox.h"
#include "mainwindow/MainWindow.h"

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLineOutcome outcome = ReadCommandLine(arguments);
    if (!outcome.startProgram) {
        std::fputs(outcome.message.toLocal8Bit().constData(), outcome.isError ? stderr : stdout);
        return outcome.exitCode;
    }

    IgnoreFileSizeSignal();
    QApplication application(argc, argv);
    ApplyApplicationIdentity();

    // The main window is created first, running its FormCreate; then the
    // Character Edit Box, which stays hidden until the console shows it.
    TForm1 form1;
    TForm2 form2;

    form1.show();
    return QApplication::exec();
}
