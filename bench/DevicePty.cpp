/*
 * Opens a pseudo-terminal pair, puts the slave in raw mode and writes a workload into the master
 * from a worker thread, either as fast as it drains or in pieces paced by a fixed interval.
 * StartWriting resets the stop flag and piece times and launches Write on that thread. JoinWriter
 * waits for it and returns its CPU seconds and whether every byte went out. The destructor stops
 * and joins any writer still running before closing both descriptors.
 */
#include "DevicePty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "Usage.h"

DevicePty::DevicePty() {
    char name[256] = {};
    if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    FSlavePath = name;
    // Non-blocking, so a writer whose reader has stopped can still give up.
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    termios raw{};
    tcgetattr(FSlave, &raw);
    // Raw mode passes the bytes through unchanged, with no echo, line editing or newline
    // translation.
    cfmakeraw(&raw);
    tcsetattr(FSlave, TCSANOW, &raw);
}

DevicePty::~DevicePty() {
    if (FWriter.joinable()) {
        StopWriting();
        FWriter.join();
    }
    close(FMaster);
    close(FSlave);
}

void DevicePty::StartWriting(std::string_view bytes) {
    StartWriting(bytes, bytes.size(), 1 << 16, 0);
}

void DevicePty::StartWriting(std::string_view bytes, size_t total, size_t chunk, double interval) {
    FStop = false;
    FChunkTimes.clear();
    FWriter = std::thread(
        [this, bytes, total, chunk, interval] { Write(bytes, total, chunk, interval); });
}

DevicePty::Written DevicePty::JoinWriter() {
    if (FWriter.joinable()) {
        FWriter.join();
    }
    return FWritten;
}

void DevicePty::Write(std::string_view bytes, size_t total, size_t chunk, double interval) {
    const double cpuStart = ThreadCpuSeconds();
    const double start = Now();
    size_t done = 0;
    while (done < total && !FStop) {
        const size_t pieceEnd = std::min(total, done + chunk);
        if (interval > 0) {
            // Piece k is due at start + k × interval; with interval 0.01, piece 3 is due at 30 ms,
            // so one slow piece does not delay the schedule of later ones.
            const double due = start + interval * static_cast<double>(FChunkTimes.size());
            if (Now() < due) {
                std::this_thread::sleep_for(std::chrono::duration<double>(due - Now()));
            }
        }
        FChunkTimes.push_back(Now());
        while (done < pieceEnd && !FStop) {
            pollfd room{FMaster, POLLOUT, 0};
            // Waits at most 100 ms for room and then rechecks FStop, so StopWriting takes effect
            // even when nobody reads the other end.
            if (poll(&room, 1, 100) <= 0) {
                continue;
            }
            // Within one period of bytes, so each write is one contiguous span.
            const size_t at = done % bytes.size();
            // With a 100-byte period, done at 250 and pieceEnd at 400, at is 50 and count is 50,
            // ending exactly at the period's edge.
            const size_t count = std::min(pieceEnd - done, bytes.size() - at);
            const ssize_t n = write(FMaster, bytes.data() + at, count);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                FStop = true;
            }
        }
    }
    // complete is true only when every byte went out; a stop or a write error leaves it false.
    FWritten = {ThreadCpuSeconds() - cpuStart, done == total};
}
