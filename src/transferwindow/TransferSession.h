#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "transfer/TransferEngine.h"
#include "transferwindow/TransferChoices.h"

class DiskSink;
class DiskSource;
class QTimer;
class TransferSource;

// One transfer over the window's port: a protocol engine with its files, the
// clock it is given, the timer that ticks it, and the writes of what it has
// to say. Everything runs on the user-interface thread.
//
// The engine's output is written through the Write hook, which may handle
// window messages while it waits for the port (and so run Feed, Cancel or
// the timer inside it): such a nested call only leaves its output with the
// engine, and the outermost write loop sends it, in order, so two writes
// never mix. A write that raises ends the transfer as failed with its
// message; a protocol's peer is then sent CAN CAN (if the port takes it),
// and nothing more.
//
// A transfer ends exactly once. Ended runs from the event loop after that,
// never inside a call to the session; the owner may then drop the session,
// with deleteLater. Outcome() tells, in one line, what was sent or received
// or why it failed; a transfer that did not complete is never reported as
// sent or received.
class TransferSession : public QObject {
  public:
    struct Hooks {
        std::function<void(std::string_view bytes)> Write;
        std::function<void()> Ended;
    };

    // EFileError if the file cannot be read (nothing is sent then).
    static std::unique_ptr<TransferSession> SendFile(const TransferChoices& choices);
    // Into choices.ReceiveFolder; XMODEM's file is XmodemName there, or the
    // first free name like it (EFileError if there is none).
    static std::unique_ptr<TransferSession> ReceiveFiles(const TransferChoices& choices);
    // Text sent as a raw file with the pacing.
    static std::unique_ptr<TransferSession> Paste(QByteArray text, const RawPacing& pacing);
    ~TransferSession() override;

    void Start(Hooks hooks);
    // Received bytes, while TakesReceived(); returns how many it took. The
    // rest came after the transfer's end and is the console's again.
    size_t Feed(std::span<const uint8_t> bytes);
    // A raw send leaves received bytes to the console (the device's echo of
    // a paste shows there); a protocol takes them while it runs.
    bool TakesReceived() const { return protocol_ && (Running() || parting_); }
    // The user's Cancel: the other end is told (CAN CAN) and the transfer
    // fails at once. A receiver that discards its input right after
    // answering a block (lrzsz's rb) loses CANs that followed the block
    // closely, and would stop only at its own time limit; so after a
    // protocol send is cancelled, the receiver's next ACK, NAK or 'C' is
    // answered with CAN CAN once more, and Ended waits for that answer, or
    // for kPartingWait if none comes. What comes meanwhile is taken.
    void Cancel();
    // The port is gone: ends at once as failed with reason, writing nothing.
    void Abort(const QString& reason);

    bool Running() const {
        return engine_->State() == TransferState::Running && failure_.isEmpty();
    }
    bool Succeeded() const {
        return engine_->State() == TransferState::Succeeded && failure_.isEmpty();
    }
    const TransferProgress& Progress() const { return engine_->Progress(); }
    const QString& Protocol() const { return protocolName_; }
    bool Sending() const { return sending_; }
    // Since Start, in milliseconds; frozen at the end.
    int64_t Elapsed() const;

    // "Sending foo.bin by YMODEM, 123,456 bytes", "Receiving by YMODEM into /tmp".
    QString Announcement() const;
    // "Sent foo.bin: 123,456 bytes in 11.2 s", or the reason it failed.
    QString Outcome() const;

    // Longer than a 1024-byte block takes at 9600 baud, short enough for a
    // Cancel against a silent device.
    static constexpr int64_t kPartingWait = 3000;

  private:
    TransferSession(QString protocolName, bool sending, bool protocol);
    void Pump();
    void Schedule();
    void Finish();
    int64_t Now() const { return clock_.elapsed(); }
    QString FailureReason() const;

    QString protocolName_;
    bool sending_;
    bool protocol_;
    Hooks hooks_;
    QString announcement_;
    // The files outlive the engine, which holds references to them.
    std::unique_ptr<TransferSource> source_;
    const DiskSource* diskSource_ = nullptr;  // source_, when it is a file on disk
    std::unique_ptr<DiskSink> sink_;
    std::unique_ptr<TransferEngine> engine_;
    QTimer* tick_;
    QElapsedTimer clock_;
    int64_t endedAt_ = -1;
    QString failure_;       // set by Abort or a failed write, over the engine's reason
    bool pumping_ = false;  // the outermost Pump is writing
    bool pumpAgain_ = false;
    bool finished_ = false;
    bool parting_ = false;  // cancelled, awaiting the receiver's next answer
    int64_t partingEnd_ = 0;
};
