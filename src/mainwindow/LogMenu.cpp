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

// The four start items differ only in the two flags they pass: Stamped adds the time stamps and
// Plain picks the plain-text form.
void TForm1::LogtoFileClick(QObject* /*Sender*/) {
    StartLogging(false, false);
}

void TForm1::LogStampedClick(QObject* /*Sender*/) {
    StartLogging(true, false);
}

void TForm1::LogPlainClick(QObject* /*Sender*/) {
    StartLogging(false, true);
}

void TForm1::LogPlainStampedClick(QObject* /*Sender*/) {
    StartLogging(true, true);
}

void TForm1::StopLoggingClick(QObject* /*Sender*/) {
    FSessionLog.Stop();
}

void TForm1::StartLogging(bool Stamped, bool Plain) {
    // For example, Plain and Stamped together give the title "Log to File (Plain Text) with Time
    // Stamps".
    LogDialog1.Title = QStringLiteral("Log to File") +
                       (Plain ? QStringLiteral(" (Plain Text)") : QString()) +
                       (Stamped ? QStringLiteral(" with Time Stamps") : QString());
    LogDialog1.Filter = QStringLiteral("Log File|*.log|All Files|*.*");
    LogDialog1.DefaultExt = QStringLiteral("log");
    // A cancelled dialog starts nothing. The chosen name is handed to the log as local 8-bit
    // bytes.
    if (LogDialog1.Execute()) {
        FSessionLog.Start(LogDialog1.FileName.toLocal8Bit().toStdString(), Stamped, Plain);
    }
}

void TForm1::ShowLogState() {
    const bool logging = FSessionLog.Active();
    QString status;
    // When not logging, status stays empty, so panel 4 and its tooltip are cleared.
    if (logging) {
        status = QStringLiteral("Logging: ") +
                 QFileInfo(QString::fromLocal8Bit(FSessionLog.Path().c_str())).fileName();
        // For example, a log at "/tmp/a.log" that dropped 12 bytes shows "Logging: a.log (12 bytes
        // were not logged)".
        if (FSessionLog.Dropped() != 0) {
            status += QStringLiteral(" (") + QString::number(FSessionLog.Dropped()) +
                      QStringLiteral(" bytes were not logged)");
        }
    }
    StatusBar1->SetPanelText(LogStatusPanel, status);
    StatusBar1->Panel(LogStatusPanel)->setToolTip(PlainToolTip(status));
    // Each item says what it logs and, when greyed, why (the menus show
    // tooltips).
    const QString running =
        logging ? QStringLiteral("\nGreyed: a log is running (%1); Stop Logging first")
                      .arg(QFileInfo(QString::fromLocal8Bit(FSessionLog.Path().c_str())).fileName())
                : QString();
    // Each tooltip is a base text (raw or plain), the stamped suffix where it applies, and, while
    // a log runs, the reason the item is greyed, naming the running file.
    const QString raw = QStringLiteral("Every byte received, exactly as received");
    const QString plain = QStringLiteral(
        "The text the console shows: no colour or other escape sequences, LF line ends");
    const QString stamped = QStringLiteral(", each line led by the time it began");
    // Each form has one item in each of the two menus, and both get the same text and state.
    const std::pair<QAction*, QString> starts[] = {
        {LogtoFile1, raw},
        {LogtoFile2, raw},
        {LogStamped1, raw + stamped},
        {LogStamped2, raw + stamped},
        {LogPlain1, plain},
        {LogPlain2, plain},
        {LogPlainStamped1, plain + stamped},
        {LogPlainStamped2, plain + stamped},
    };
    for (const auto& [start, what] : starts) {
        start->setEnabled(!logging);
        start->setToolTip(PlainToolTip(what + running));
    }
    // The stop items are the reverse of the start items: enabled only while a log runs, and
    // otherwise told why they are greyed.
    for (QAction* stop : {StopLogging1, StopLogging2}) {
        stop->setEnabled(logging);
        stop->setToolTip(logging ? QString() : QStringLiteral("Greyed: no log is running"));
    }
}
