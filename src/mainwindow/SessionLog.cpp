/*
 * Turns received blocks into the bytes of a log file and hands them to a LogWriter, which writes
 * on its own thread. Append takes one of three paths: raw bytes, raw bytes with a stamp before
 * each line, or PlainLogText's output. Stops requested from the writer thread or by
 * StopAfterReceived are posted with the serial of the log they mean and do nothing once that log
 * has ended.
 */
#include "mainwindow/SessionLog.h"

#include <QString>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "app/EventHandler.h"
#include "base/Exception.h"
#include "files/LogWriter.h"
#include "mainwindow/LogStamp.h"

namespace {

constexpr uint8_t CR = '\r';
constexpr uint8_t LF = '\n';

std::string NotLoggedText(uint64_t count) {
    return std::to_string(count) + " bytes were not logged";
}

}  // namespace

SessionLog::SessionLog(LogStamp& stamp, std::function<void()> changed)
    : stamp_(stamp), changed_(std::move(changed)) {}

SessionLog::~SessionLog() = default;

void SessionLog::Start(const std::string& path, bool stamped, bool plain) {
    Stop();
    // Example: the first Start gives serial 1 and its Stop makes it 2, so a failure of writer 1
    // posted after that finds 1 != 2 and is ignored.
    const uint64_t serial = ++serial_;
    // The writer reports a failure on its own thread.
    writer_ = std::make_unique<LogWriter>(path, queueLimit_, [this, serial] { PostStop(serial); });
    path_ = path;
    stamped_ = stamped;
    plain_ = plain;
    plainText_ = PlainLogText();
    atLineStart_ = true;
    afterCR_ = false;
    shownDropped_ = 0;
    changed_();
}

void SessionLog::Stop() {
    if (!writer_) {
        return;
    }
    if (plain_) {
        plainOut_.clear();
        plainText_.Finish(plainOut_);
        Write(plainOut_);
    }
    // The writer is gone and serial_ bumped before anything throws, so the log counts as ended
    // even when Stop raises its error.
    const LogWriter::Outcome outcome = writer_->Stop();
    writer_.reset();
    ++serial_;
    changed_();
    const std::string name = "\"" + path_ + "\"";
    if (outcome.Error != 0) {
        // ENOENT: the file lost its name, and what went to it with it.
        throw EFileError("Logging to " + name + " stopped: " + std::strerror(outcome.Error) + ". " +
                         NotLoggedText(outcome.NotLogged) +
                         (outcome.Error == ENOENT ? "; the file was deleted while logging."
                                                  : "; what was written before is in the file."));
    }
    if (outcome.NotLogged != 0) {
        ShowMessage(QString::fromLocal8Bit(NotLoggedText(outcome.NotLogged) + " to " + name +
                                           ": they arrived faster than the disk took them."));
    }
}

void SessionLog::StopAfterReceived() {
    if (writer_) {
        // Blocks read before the close are still on their way to this thread;
        // they are logged first.
        PostStop(serial_);
    }
}

void SessionLog::PostStop(uint64_t serial) {
    // alive_ expires with this object, so a post that runs after destruction does not touch it.
    Application::Post([this, alive = std::weak_ptr<char>(alive_), serial] {
        if (alive.lock() && serial == serial_) {
            RunHandler([this] { Stop(); });
        }
    });
}

void SessionLog::Append(std::span<const uint8_t> block) {
    if (!writer_) {
        return;
    }
    if (plain_) {
        plainOut_.clear();
        const PlainLogText::Stamp stamp = [this]() -> const std::string& { return stamp_.Text(); };
        plainText_.Add(block, plainOut_, stamped_ ? stamp : nullptr);
        Write(plainOut_);
    } else if (!stamped_) {
        writer_->Append(block);
    } else {
        std::vector<uint8_t> stamped;
        stamped.reserve(block.size() + 32);
        for (uint8_t b : block) {
            // Example: a, CR, LF, b gives "[s] a", CR, LF, "[s] b": the LF right after CR starts
            // no line, while a second LF would get a stamp of its own.
            if (atLineStart_ && !(b == LF && afterCR_)) {
                const std::string& stamp = stamp_.Text();
                stamped.push_back('[');
                stamped.insert(stamped.end(), stamp.begin(), stamp.end());
                stamped.push_back(']');
                stamped.push_back(' ');
            }
            stamped.push_back(b);
            atLineStart_ = b == CR || b == LF;
            afterCR_ = b == CR;
        }
        writer_->Append(stamped);
    }
    // changed_ runs only when the dropped count moved, not for every block.
    if (writer_->Dropped() != shownDropped_) {
        shownDropped_ = writer_->Dropped();
        changed_();
    }
}

void SessionLog::MarkGap(const std::string& note) {
    if (!writer_ || !stamped_) {
        return;
    }
    if (plain_) {
        plainOut_.clear();
        plainText_.Finish(plainOut_);
        Write(plainOut_ + "[" + stamp_.Text() + "] " + note + "\n");
        return;
    }
    // The CR LF is added only when the last byte ended no line; the state is then reset so the
    // next byte gets a stamp.
    Write((atLineStart_ ? "" : "\r\n") + ("[" + stamp_.Text() + "] ") + note + "\r\n");
    atLineStart_ = true;
    afterCR_ = false;
}

void SessionLog::Write(const std::string& text) {
    if (!text.empty()) {
        writer_->Append(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
}
