/*
 * Runs one transfer on the user-interface thread. A factory builds the session with its source or
 * sink and an engine; Start sets the hooks and the clock. From then on Feed, Cancel, Abort and the
 * single-shot timer each act on the engine and call Pump. Pump writes the engine's output through
 * the Write hook, then schedules the next tick, waits out the parting time after a cancelled
 * protocol send, or finishes. Finish runs once and queues Ended; Outcome and FailureReason then
 * build one line from the engine's progress, any write failure and the file troubles.
 */
#include "transferwindow/TransferSession.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <exception>

#include "base/Exception.h"
#include "transfer/BlockReceiver.h"
#include "transfer/BlockSender.h"
#include "transfer/RawSender.h"
#include "transfer/ReceivedName.h"
#include "transfer/XmodemBlock.h"
#include "transferwindow/DiskSink.h"
#include "transferwindow/DiskSource.h"
#include "transferwindow/TextSource.h"

namespace {

QString Count(uint64_t n) {
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

// Milliseconds as seconds with one decimal, e.g. 11234 gives "11.2 s".
QString Seconds(int64_t ms) {
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// Turns byte strings (file names, the engine's failure text) into a QString with
// QFile::decodeName.
QString Text(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// Every value not named here, Raw included, maps to YMODEM, so Raw has to be handled before this
// is called, as SendFile does.
BlockProtocol BlockProtocolOf(SendProtocol protocol) {
    switch (protocol) {
        case SendProtocol::Xmodem:
            return BlockProtocol::Xmodem;
        case SendProtocol::Xmodem1K:
            return BlockProtocol::Xmodem1K;
        default:
            return BlockProtocol::Ymodem;
    }
}

}  // namespace

// protocol is false for raw sends and pastes: such a session takes no received bytes and does not
// wait after a Cancel. The timer is single-shot, and every Pump starts or stops it.
TransferSession::TransferSession(QString protocolName, bool sending, bool protocol)
    : protocolName_(std::move(protocolName)),
      sending_(sending),
      protocol_(protocol),
      tick_(new QTimer(this)) {
    tick_->setSingleShot(true);
    tick_->setTimerType(Qt::PreciseTimer);
    connect(tick_, &QTimer::timeout, this, [this] {
        // While parting, a timeout means kPartingWait ran out; otherwise it is the engine's
        // deadline. Pump then chooses what follows.
        if (parting_) {
            parting_ = false;  // no answer came: the peer has its CANs or is gone
        } else {
            engine_->Tick(Now());
        }
        Pump();
    });
}

TransferSession::~TransferSession() {
    // The engine goes before the files it refers to; an unfinished received
    // file is abandoned by the sink.
    engine_.reset();
}

std::unique_ptr<TransferSession> TransferSession::SendFile(const TransferChoices& choices) {
    auto source = std::make_unique<DiskSource>(choices.SendFile);
    const bool raw = choices.Send == SendProtocol::Raw;
    std::unique_ptr<TransferSession> session(
        new TransferSession(SendProtocolName(choices.Send), true, !raw));
    // diskSource_ is a non-owning view kept for the trouble text in FailureReason. The engine
    // holds a reference to the source, so source_ must outlive engine_.
    session->diskSource_ = source.get();
    if (raw) {
        session->engine_ = std::make_unique<RawSender>(*source, choices.Pacing);
    } else {
        session->engine_ =
            std::make_unique<BlockSender>(BlockProtocolOf(choices.Send), *source, choices.Limits());
    }
    // The announcement reads the source before it is moved into the session below, after which the
    // local pointer is empty.
    session->announcement_ =
        QStringLiteral("Sending %1 by %2, %3 bytes")
            .arg(Text(source->File().name), session->protocolName_, Count(source->File().size));
    session->source_ = std::move(source);
    return session;
}

std::unique_ptr<TransferSession> TransferSession::ReceiveFiles(const TransferChoices& choices) {
    const bool ymodem = choices.Receive == ReceiveProtocol::Ymodem;
    std::unique_ptr<TransferSession> session(
        new TransferSession(ReceiveProtocolName(choices.Receive), false, true));
    session->sink_ = std::make_unique<DiskSink>(choices.ReceiveFolder, choices.KeepPartial);
    BlockReceiver::Options options;
    options.ymodem = ymodem;
    options.stripSub = choices.StripSub;
    if (!ymodem) {
        // XMODEM sends no name: the one chosen, never over a file there.
        const std::optional<std::string> name = FreeName(
            SafeName(QFile::encodeName(choices.XmodemName).toStdString()), *session->sink_);
        // Throwing here, before any engine exists, leaves the caller with no session and nothing
        // written to the port.
        if (!name) {
            throw EFileError("No free name for " +
                             QFile::encodeName(choices.XmodemName).toStdString() + " in " +
                             QFile::encodeName(choices.ReceiveFolder).toStdString());
        }
        options.xmodemName = *name;
    }
    const QString into = QDir::toNativeSeparators(choices.ReceiveFolder);
    session->announcement_ =
        ymodem
            ? QStringLiteral("Receiving by YMODEM into %1").arg(into)
            : QStringLiteral("Receiving %1 by XMODEM into %2").arg(Text(options.xmodemName), into);
    session->engine_ =
        std::make_unique<BlockReceiver>(std::move(options), *session->sink_, choices.Limits());
    return session;
}

// Sent as a raw send with protocol false, so received bytes stay with the console and Cancel ends
// it at once; with no disk source, FailureReason adds no file trouble.
std::unique_ptr<TransferSession> TransferSession::Paste(QByteArray text, const RawPacing& pacing) {
    std::unique_ptr<TransferSession> session(
        new TransferSession(SendProtocolName(SendProtocol::Raw), true, false));
    session->announcement_ =
        QStringLiteral("Pasting %1 bytes").arg(Count(static_cast<uint64_t>(text.size())));
    session->source_ = std::make_unique<TextSource>("the clipboard's text", std::move(text));
    session->engine_ = std::make_unique<RawSender>(*session->source_, pacing);
    return session;
}

// The clock starts before the engine, so the engine's first time is about 0. Feed, Cancel, Abort
// and the timer all rely on the hooks and the clock set here.
void TransferSession::Start(Hooks hooks) {
    hooks_ = std::move(hooks);
    clock_.start();
    engine_->Start(Now());
    Pump();
}

size_t TransferSession::Feed(std::span<const uint8_t> bytes) {
    // Bytes before the receiver's next ACK, NAK or 'C' are swallowed: in X, Y, NAK, Z the first
    // three are taken, CAN CAN goes out once more, and Z returns to the caller. With no answer,
    // every byte is taken.
    if (parting_) {
        const auto answer = std::ranges::find_if(bytes, [](uint8_t byte) {
            return byte == xmodem::ACK || byte == xmodem::NAK || byte == xmodem::CRC;
        });
        if (answer == bytes.end()) {
            return bytes.size();
        }
        parting_ = false;
        engine_->CancelAgain();
        Pump();
        return static_cast<size_t>(answer - bytes.begin()) + 1;
    }
    // Once the transfer has ended, nothing is taken and the console gets every byte.
    if (!Running()) {
        return 0;
    }
    const size_t taken = engine_->Feed(bytes, Now());
    Pump();
    return taken;
}

void TransferSession::Cancel() {
    if (!Running()) {
        return;
    }
    engine_->Cancel();
    // Only a protocol send waits for an answer; a receive or raw send finishes in the Pump below.
    // partingEnd_ is read only while parting_ is set.
    parting_ = protocol_ && sending_;
    partingEnd_ = Now() + kPartingWait;
    Pump();
}

void TransferSession::Abort(const QString& reason) {
    // Ends the wait without recording reason, so the cancel stays the failure that is reported.
    if (parting_) {
        parting_ = false;  // the port cannot take the answer
        Pump();
        return;
    }
    if (!Running()) {
        return;
    }
    // Setting failure_ first makes Running false; Pump then drops any output and finishes.
    failure_ = reason;
    engine_->Cancel();
    engine_->TakeOutput();  // the port cannot take it
    Pump();
}

void TransferSession::Pump() {
    if (pumping_) {
        pumpAgain_ = true;  // the outer loop sends what this call left
        return;
    }
    pumping_ = true;
    do {
        pumpAgain_ = false;
        const std::string out = engine_->TakeOutput();
        // Once failure_ is set, each round drains the output and drops it, so nothing is written
        // after the CAN CAN.
        if (out.empty() || !failure_.isEmpty()) {
            continue;
        }
        try {
            hooks_.Write(out);
        } catch (const std::exception& error) {
            failure_ = QString::fromLocal8Bit(error.what());
            // The other end is told (CAN CAN) before the failure is
            // reported, or it would wait for blocks that never come; a port
            // that cannot take even that has nobody listening.
            engine_->Cancel();
            const std::string cancel = engine_->TakeOutput();
            try {
                if (!cancel.empty()) {
                    hooks_.Write(cancel);
                }
            } catch (const std::exception&) {
            }
        }
    } while (pumpAgain_);
    pumping_ = false;
    // Still running: schedule the engine's next tick. Parting after a cancelled protocol send:
    // wait out what remains of kPartingWait, at least zero. Anything else, a failure included,
    // finishes.
    if (engine_->State() == TransferState::Running && failure_.isEmpty()) {
        Schedule();
    } else if (parting_ && failure_.isEmpty()) {
        tick_->start(static_cast<int>(std::max<int64_t>(partingEnd_ - Now(), 0)));
    } else {
        Finish();
    }
}

void TransferSession::Schedule() {
    const int64_t next = engine_->NextTick();
    // INT64_MAX means the engine wants no tick.
    if (next == INT64_MAX) {
        tick_->stop();
        return;
    }
    // A passed deadline clamps to 0 and fires on the next event-loop turn; a deadline of 5,200 at
    // Now 5,000 waits 200 ms.
    tick_->start(static_cast<int>(std::clamp<int64_t>(next - Now(), 0, INT_MAX)));
}

// Pump can reach this more than once after the end; endedAt_ freezes Elapsed, and the queued call
// keeps Ended off the current call stack.
void TransferSession::Finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    endedAt_ = Now();
    tick_->stop();
    QMetaObject::invokeMethod(
        this, [this] { hooks_.Ended(); }, Qt::QueuedConnection);
}

// Zero before Start, the live clock while the transfer runs, the frozen end time after Finish;
// endedAt_ starts at -1, so an end at 0 ms still counts.
int64_t TransferSession::Elapsed() const {
    if (endedAt_ >= 0) {
        return endedAt_;
    }
    return clock_.isValid() ? Now() : 0;
}

QString TransferSession::Announcement() const {
    return announcement_;
}

QString TransferSession::FailureReason() const {
    // A write failure or Abort wins over the engine's reason. A disk source's or sink's trouble
    // follows a colon, then any kept partial file, e.g. "<reason>: <trouble> (the partial file is
    // kept: <path>)".
    QString reason = failure_.isEmpty() ? Text(engine_->FailureReason()) : failure_;
    const QString trouble = diskSource_ != nullptr ? diskSource_->Trouble()
                            : sink_ != nullptr     ? sink_->Trouble()
                                                   : QString();
    if (!trouble.isEmpty()) {
        reason += QStringLiteral(": ") + trouble;
    }
    if (sink_ != nullptr && !sink_->KeptPartial().isEmpty()) {
        reason += QStringLiteral(" (the partial file is kept: %1)")
                      .arg(QDir::toNativeSeparators(sink_->KeptPartial()));
    }
    return reason;
}

QString TransferSession::Outcome() const {
    const TransferProgress& progress = engine_->Progress();
    // Any end short of Succeeded, a cancel included, is reported as failed.
    if (!Succeeded()) {
        QString what = sending_ ? QStringLiteral("Sending") : QStringLiteral("Receiving");
        if (!progress.fileName.empty()) {
            what += ' ' + Text(progress.fileName);
        }
        return QStringLiteral("%1 by %2 failed: %3").arg(what, protocolName_, FailureReason());
    }
    if (sending_) {
        return QStringLiteral("Sent %1: %2 bytes in %3")
            .arg(Text(progress.fileName), Count(progress.bytesDone), Seconds(Elapsed()));
    }
    const QStringList& files = sink_->Completed();
    if (files.isEmpty()) {
        return QStringLiteral("Received no files in %1").arg(Seconds(Elapsed()));
    }
    // The received sizes are read from disk now: files of 1,000 and 2,500 bytes give "Received a,
    // b: 3,500 bytes in ...".
    uint64_t bytes = 0;
    QStringList names;
    for (const QString& file : files) {
        bytes += static_cast<uint64_t>(QFileInfo(file).size());
        names << QFileInfo(file).fileName();
    }
    return QStringLiteral("Received %1: %2 bytes in %3")
        .arg(names.join(QStringLiteral(", ")), Count(bytes), Seconds(Elapsed()));
}
