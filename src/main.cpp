// Tarnvale: a serial-port terminal. Takes no command-line arguments of its own.

#include <QApplication>

#include "LineEditBox.h"
#include "mainwindow/MainWindow.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnvale"));

    // The main window is created first, running its FormCreate; then the
    // Character Edit Box, which stays hidden until the console shows it.
    TForm1 form1;
    TForm2 form2;

    form1.show();
    return QApplication::exec();
}
