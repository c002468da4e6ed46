// The session log: every received byte written to a file as it arrives, with
// or without a time stamp at the start of each line, from "Log to File..."
// until "Stop Logging" or the port's close.

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <cstring>

#include "Comm.h"
#include "macros/MacroBar.h"
#include "mainwindow/MainWindow.h"
#include "platform/Application.h"
#include "platform/EventHandler.h"
#include "platform/Exception.h"
#include "platform/LogWriter.h"
#include "platform/StatusBar.h"

namespace {

constexpr int LogStatusPanel = 4;

constexpr uint8_t CR = '\r';
constexpr uint8_t LF = '\n';

QString NotLoggedText(uint64_t count) {
    return QString::number(count) + QStringLiteral(" bytes were not logged");
}

}  // namespace

void TForm1::LogtoFileClick(QObject* /*Sender*/) {
    StartLogging(false);
}

void TForm1::LogStampedClick(QObject* /*Sender*/) {
    StartLogging(true);
}

void TForm1::StopLoggingClick(QObject* /*Sender*/) {
    StopLogging();
}

void TForm1::StartLogging(bool Stamped) {
    LogDialog1.Title =
        Stamped ? QStringLiteral("Log to File with Time Stamps") : QStringLiteral("Log to File");
    LogDialog1.Filter = QStringLiteral("Log File|*.log|All Files|*.*");
    LogDialog1.DefaultExt = QStringLiteral("log");
    if (!LogDialog1.Execute()) {
        return;
    }
    StopLogging();
    const std::string path = LogDialog1.FileName.toLocal8Bit().toStdString();
    const uint64_t serial = ++FLogSerial;
    // The writer reports a failure on its own thread.
    FLog = std::make_unique<LogWriter>(path, FLogQueueLimit,
                                       [this, serial] { PostStopLogging(serial); });
    FLogPath = path;
    FLogStamped = Stamped;
    FLogAtLineStart = true;
    FLogAfterCR = false;
    FLogShownDropped = 0;
    ShowLogState();
}

void TForm1::StopLogging() {
    if (!FLog) {
        return;
    }
    const LogWriter::Outcome outcome = FLog->Stop();
    FLog.reset();
    ++FLogSerial;
    ShowLogState();
    const std::string name = "\"" + FLogPath + "\"";
    if (outcome.Error != 0) {
        throw EFileError("Logging to " + name + " stopped: " + std::strerror(outcome.Error) + ". " +
                         NotLoggedText(outcome.NotLogged).toStdString() +
                         "; what was written before is in the file.");
    }
    if (outcome.NotLogged != 0) {
        ShowMessage(NotLoggedText(outcome.NotLogged) + QStringLiteral(" to ") +
                    QString::fromLocal8Bit(name) +
                    QStringLiteral(": they arrived faster than the disk took them."));
    }
}

void TForm1::StopLoggingAfterReceived() {
    if (!FLog) {
        return;
    }
    // Blocks read before the close are still on their way to this thread;
    // they are logged first.
    PostStopLogging(FLogSerial);
}

void TForm1::PostStopLogging(uint64_t Serial) {
    Application::Post([this, alive = std::weak_ptr<char>(FAlive), Serial] {
        if (alive.lock() && Serial == FLogSerial) {
            RunHandler([this] { StopLogging(); });
        }
    });
}

void TForm1::ClosePort() {
    const bool wasOpen = Comm1->Connected();
    MacroBar1->StopAll();
    Comm1->ClosePort();
    if (wasOpen) {
        StopLoggingAfterReceived();
    }
}

void TForm1::LogReceived(std::span<const uint8_t> Block) {
    if (!FLogStamped) {
        FLog->Append(Block);
    } else {
        // A line starts with the first byte and after each CR, LF or CR LF;
        // its stamp is the time its first byte arrived.
        std::vector<uint8_t> stamped;
        stamped.reserve(Block.size() + 32);
        for (uint8_t b : Block) {
            if (FLogAtLineStart && !(b == LF && FLogAfterCR)) {
                const std::string& stamp = FDumpStamp.Text();
                stamped.push_back('[');
                stamped.insert(stamped.end(), stamp.begin(), stamp.end());
                stamped.push_back(']');
                stamped.push_back(' ');
            }
            stamped.push_back(b);
            FLogAtLineStart = b == CR || b == LF;
            FLogAfterCR = b == CR;
        }
        FLog->Append(stamped);
    }
    if (FLog->Dropped() != FLogShownDropped) {
        FLogShownDropped = FLog->Dropped();
        ShowLogState();
    }
}

void TForm1::ShowLogState() {
    const bool logging = FLog != nullptr;
    QString status;
    if (logging) {
        status = QStringLiteral("Logging: ") +
                 QFileInfo(QString::fromLocal8Bit(FLogPath.c_str())).fileName();
        if (FLogShownDropped != 0) {
            status += QStringLiteral(" (") + NotLoggedText(FLogShownDropped) + QStringLiteral(")");
        }
    }
    StatusBar1->SetPanelText(LogStatusPanel, status);
    StatusBar1->Panel(LogStatusPanel)->setToolTip(status);
    for (QAction* start : {LogtoFile1, LogStamped1, LogtoFile2, LogStamped2}) {
        start->setEnabled(!logging);
    }
    StopLogging1->setEnabled(logging);
    StopLogging2->setEnabled(logging);
}
