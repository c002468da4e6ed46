#include "files/LogWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "base/Exception.h"
#include "files/WholeFile.h"

namespace {

constexpr std::chrono::seconds kFlushInterval{1};

// Whether what Info describes may take a log: the rules of the program's
// other file writes, so a pipe, a device or a read-only file is never written.
int Appendable(const struct stat& Info) {
    if (S_ISDIR(Info.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(Info.st_mode)) {
        return EINVAL;
    }
    // Root may write anything, but a file nobody may write is read-only by
    // intent.
    return (Info.st_mode & 0222) == 0 ? EACCES : 0;
}

// The open descriptor, or the errno of why Path cannot take a log.
int OpenForAppending(const std::string& Path, int& Fd) {
    struct stat info {};
    if (stat(Path.c_str(), &info) == 0 && Appendable(info) != 0) {
        return Appendable(info);
    }
    // Non-blocking and no controlling terminal only for the open, in case
    // something else took the path's place since it was looked at; checked
    // again once open.
    Fd =
        open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (Fd < 0) {
        return errno;
    }
    int error = fstat(Fd, &info) != 0 ? errno : Appendable(info);
    if (error == 0 && fcntl(Fd, F_SETFL, O_APPEND) != 0) {
        error = errno;
    }
    if (error != 0) {
        close(Fd);
        Fd = -1;
    }
    return error;
}

// Flushes what the file took to the disk; 0, or the errno of the failure.
// A file whose every name is gone (deleted, or its folder removed) would take
// bytes nobody can read: that fails with ENOENT.
int Flush(int Fd) {
    struct stat info {};
    if (fstat(Fd, &info) != 0) {
        return errno;
    }
    if (info.st_nlink == 0) {
        return ENOENT;
    }
    return fdatasync(Fd) != 0 ? errno : 0;
}

}  // namespace

LogWriter::LogWriter(const std::string& Path, size_t QueueLimit, std::function<void()> OnFailure)
    : FQueueLimit(QueueLimit), FOnFailure(std::move(OnFailure)) {
    const int error = OpenForAppending(Path, FFd);
    if (error != 0) {
        throw EFileError("Cannot open file \"" + Path + "\": " + WholeFileErrorText(error));
    }
    FThread = std::thread([this] { Run(); });
}

LogWriter::~LogWriter() {
    Stop();
}

void LogWriter::Append(std::span<const uint8_t> Bytes) {
    {
        std::lock_guard lock(FLock);
        FAppended += Bytes.size();
        if (FFailed || FStopping) {
            return;
        }
        if (FQueue.size() + Bytes.size() > FQueueLimit) {
            FDropped += Bytes.size();
            return;
        }
        FQueue.insert(FQueue.end(), Bytes.begin(), Bytes.end());
    }
    FWake.notify_one();
}

uint64_t LogWriter::Dropped() const {
    std::lock_guard lock(FLock);
    return FDropped;
}

bool LogWriter::Failed() const {
    std::lock_guard lock(FLock);
    return FFailed;
}

LogWriter::Outcome LogWriter::Stop() {
    if (!FStopped) {
        FStopped = true;
        {
            std::lock_guard lock(FLock);
            FStopping = true;
        }
        FWake.notify_one();
        FThread.join();
        if (close(FFd) != 0 && errno != EINTR) {
            std::lock_guard lock(FLock);
            if (!FFailed) {
                FFailed = true;
                FError = errno;
            }
        }
    }
    std::lock_guard lock(FLock);
    return {FError, FAppended - FWritten};
}

void LogWriter::Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastFlush{};
    bool unflushed = false;
    std::vector<uint8_t> batch;
    std::unique_lock lock(FLock);
    for (;;) {
        const auto due = [this] { return FStopping || !FQueue.empty(); };
        if (unflushed) {
            FWake.wait_until(lock, lastFlush + kFlushInterval, due);
        } else {
            FWake.wait(lock, due);
        }
        if (FStopping && (FQueue.empty() || FFailed)) {
            break;
        }
        batch.clear();
        batch.swap(FQueue);
        lock.unlock();
        int error = 0;
        size_t written = 0;
        while (written < batch.size()) {
            const ssize_t n = write(FFd, batch.data() + written, batch.size() - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                error = errno;
                break;
            }
            written += static_cast<size_t>(n);
        }
        unflushed = unflushed || written > 0;
        if (error == 0 && unflushed && Clock::now() - lastFlush >= kFlushInterval) {
            error = Flush(FFd);
            lastFlush = Clock::now();
            unflushed = false;
        } else if (error != 0 && unflushed) {
            // What the file took is kept on the disk; the write's error is
            // the one reported.
            fdatasync(FFd);
        }
        lock.lock();
        FWritten = error == ENOENT ? 0 : FWritten + written;
        if (error != 0) {
            FFailed = true;
            FError = error;
            FQueue.clear();
            unflushed = false;
            lock.unlock();
            if (FOnFailure) {
                FOnFailure();
            }
            lock.lock();
        }
    }
    lock.unlock();
    if (const int error = unflushed ? Flush(FFd) : 0; error != 0) {
        lock.lock();
        FWritten = error == ENOENT ? 0 : FWritten;
        FFailed = true;
        FError = error;
    }
}
