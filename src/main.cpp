// Tarnvale: a serial-port terminal. The command line is read before any
// window system or bus is contacted; --release, --reclaim and
// --release-while talk to the running windows over the session bus and open
// no window of their own.

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <optional>

#include "app/ApplicationIdentity.h"
#include "app/CommandLine.h"
#include "app/FileSizeSignal.h"
#include "app/SettingsClaim.h"
#include "mainwindow/LineEditBox.h"
#include "mainwindow/MainWindow.h"
#include "remote/RemoteRequest.h"
#include "remote/RemoteService.h"

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLineOutcome outcome = ReadCommandLine(arguments);
    using Action = CommandLineOutcome::Action;
    if (outcome.action == Action::Print) {
        std::fputs(outcome.message.toLocal8Bit().constData(), outcome.isError ? stderr : stdout);
        return outcome.exitCode;
    }
    if (outcome.action != Action::OpenWindow) {
        QCoreApplication application(argc, argv);
        return RunRemoteRequest(outcome);
    }

    IgnoreFileSizeSignal();
    QApplication application(argc, argv);
    ApplyApplicationIdentity();

    // The main window is created first, running its FormCreate; then the
    // Character Edit Box, which stays hidden until the console shows it.
    // Started from the desktop's menu: a file of this window's own, kept at
    // every close.
    std::optional<SettingsClaim> claim;
    if (outcome.userSettings) {
        claim.emplace(outcome.settingsFile);
    }
    TForm1 form1(nullptr, claim ? claim->FileName() : outcome.settingsFile);
    form1.FSaveOnClose = outcome.userSettings;
    TForm2 form2;
    form1.ApplyStartOptions(outcome.port, outcome.baudRate, outcome.openPort);
    // Without a session bus the window works on; only --release cannot reach it.
    (new RemoteService(&form1))->Register();

    form1.show();
    return QApplication::exec();
}
