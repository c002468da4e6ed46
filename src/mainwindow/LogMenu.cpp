// The session log's items in the two pop-up menus, and what status panel 4
// says of it.

#include <QAction>
#include <QFileInfo>
#include <QLabel>

#include "mainwindow/MainWindow.h"
#include "widgets/PlainToolTip.h"
#include "widgets/StatusBar.h"

namespace {

constexpr int LogStatusPanel = 4;

}  // namespace

void TForm1::LogtoFileClick(QObject* /*Sender*/) {
    StartLogging(false);
}

void TForm1::LogStampedClick(QObject* /*Sender*/) {
    StartLogging(true);
}

void TForm1::StopLoggingClick(QObject* /*Sender*/) {
    FSessionLog.Stop();
}

void TForm1::StartLogging(bool Stamped) {
    LogDialog1.Title =
        Stamped ? QStringLiteral("Log to File with Time Stamps") : QStringLiteral("Log to File");
    LogDialog1.Filter = QStringLiteral("Log File|*.log|All Files|*.*");
    LogDialog1.DefaultExt = QStringLiteral("log");
    if (LogDialog1.Execute()) {
        FSessionLog.Start(LogDialog1.FileName.toLocal8Bit().toStdString(), Stamped);
    }
}

void TForm1::ShowLogState() {
    const bool logging = FSessionLog.Active();
    QString status;
    if (logging) {
        status = QStringLiteral("Logging: ") +
                 QFileInfo(QString::fromLocal8Bit(FSessionLog.Path().c_str())).fileName();
        if (FSessionLog.Dropped() != 0) {
            status += QStringLiteral(" (") + QString::number(FSessionLog.Dropped()) +
                      QStringLiteral(" bytes were not logged)");
        }
    }
    StatusBar1->SetPanelText(LogStatusPanel, status);
    StatusBar1->Panel(LogStatusPanel)->setToolTip(PlainToolTip(status));
    for (QAction* start : {LogtoFile1, LogStamped1, LogtoFile2, LogStamped2}) {
        start->setEnabled(!logging);
    }
    StopLogging1->setEnabled(logging);
    StopLogging2->setEnabled(logging);
}
