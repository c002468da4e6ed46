#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "mainwindow/PlainLogText.h"

class LogStamp;
class LogWriter;

// The session log: every received byte appended, exactly as received, to a
// file, from Start until Stop. With stamps, each line (started by the first
// byte and after each CR, LF or CR LF) is led by "[<stamp>] ", the stamp of
// the time its first byte arrived. The plain-text form writes what the
// console shows instead (PlainLogText: no escape sequences, LF line ends,
// whole lines), stamped the same way when asked.
//
// The writing happens on a thread of its own; at most QueueLimit bytes wait
// for it, the rest are counted as dropped. A write that fails ends the log
// (on the user-interface thread, after what was posted there before) and
// Stop's error says why. Everything here runs on the user-interface thread.
class SessionLog {
  public:
    // changed runs whenever logging starts or ends, or Dropped changes.
    SessionLog(LogStamp& stamp, std::function<void()> changed);
    ~SessionLog();  // the file gets what waits
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // Ends a running log (Stop, which may throw first), then appends to path.
    // EFileError when the file cannot be opened.
    void Start(const std::string& path, bool stamped, bool plain);
    // Ends the log, if one runs: writes what waits (the plain form's line in
    // progress too) and closes the file. A
    // write that failed raises EFileError saying why and how many bytes are
    // not in the file; bytes dropped for a full queue are told in a message
    // box.
    void Stop();
    // Ends the log once the blocks already read from the port are handled.
    void StopAfterReceived();
    // One received block; nothing when no log runs.
    void Append(std::span<const uint8_t> block);
    // The port is open again after a gap (its device came back): with stamps,
    // the log gets one line of its own, "[<stamp>] note", ending the line
    // before it if that was unfinished. Nothing when no log runs.
    void MarkGap(const std::string& note);

    bool Active() const { return writer_ != nullptr; }
    bool Plain() const { return plain_; }
    const std::string& Path() const { return path_; }
    // Bytes dropped so far, as last reported through changed.
    uint64_t Dropped() const { return shownDropped_; }
    // Set before Start; the default holds a few seconds of a fast device.
    void SetQueueLimit(size_t limit) { queueLimit_ = limit; }

  private:
    // From any thread: ends the log numbered serial on the user-interface
    // thread, unless that log has ended already.
    void PostStop(uint64_t serial);

    void Write(const std::string& text);

    LogStamp& stamp_;
    std::function<void()> changed_;
    std::unique_ptr<LogWriter> writer_;
    std::string path_;
    bool stamped_ = false;
    bool plain_ = false;
    PlainLogText plainText_;
    std::string plainOut_;      // reused for each block
    bool atLineStart_ = false;  // the next byte starts a line
    bool afterCR_ = false;      // the last byte was CR: an LF now ends no line
    uint64_t shownDropped_ = 0;
    uint64_t serial_ = 0;  // changes whenever a log starts or ends
    size_t queueLimit_ = size_t{4} << 20;
    const std::shared_ptr<char> alive_ = std::make_shared<char>();
};
