#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

// Appends bytes to a file from a thread of its own, so whoever hands them over
// never waits for the disk. The bytes go to the file in the order given, as
// soon as the thread gets to them, and the file is flushed to the disk at
// least once a second while bytes arrive and again at Stop.
//
// At most QueueLimit bytes wait for the thread; a piece that does not fit is
// dropped whole and counted, never written in part. The first write or flush
// that fails (a full disk, a file size limit, a vanished file system) ends the
// writing: what reached the file stays there, every later byte is counted as
// not logged, and OnFailure is called once, on the writer's thread. A file
// whose name is gone (deleted, or its folder removed) fails its next flush
// with ENOENT, and then no byte counts as logged.
class LogWriter {
  public:
    struct Outcome {
        int Error = 0;           // errno of the failure that ended the writing, or 0
        uint64_t NotLogged = 0;  // bytes handed over that are not in the file
    };

    // Opens Path for appending, creating it (mode 0666 less the umask) when
    // missing; an existing file keeps its content. Throws EFileError naming
    // the file and the reason when it cannot be opened, or when it is a
    // folder, not a regular file (a pipe, a device) or read-only for everyone.
    LogWriter(const std::string& Path, size_t QueueLimit, std::function<void()> OnFailure);
    // Stops, when Stop was not called.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues Bytes for the file. Never blocks on the disk (only on the short
    // hand-over lock).
    void Append(std::span<const uint8_t> Bytes);
    // Bytes dropped so far because the queue was full.
    uint64_t Dropped() const;
    // True once a write or flush failed.
    bool Failed() const;

    // Writes what waits (unless the writing failed), flushes, closes the file
    // and ends the thread; waits for that, so it takes as long as writing at
    // most QueueLimit bytes. Later calls return the same outcome.
    Outcome Stop();

  private:
    void Run();
    // Writes Bytes whole; false (with FError set) when the file refused them.
    bool WriteAll(const std::vector<uint8_t>& Bytes);

    const size_t FQueueLimit;
    const std::function<void()> FOnFailure;
    int FFd = -1;
    std::thread FThread;

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::vector<uint8_t> FQueue;  // guarded by FLock
    bool FStopping = false;       // guarded by FLock
    bool FFailed = false;         // guarded by FLock
    uint64_t FAppended = 0;       // guarded by FLock
    uint64_t FDropped = 0;        // guarded by FLock
    uint64_t FWritten = 0;        // guarded by FLock
    int FError = 0;               // guarded by FLock
    bool FStopped = false;        // Stop ran (the caller's thread only)
};
