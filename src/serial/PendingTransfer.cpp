/*
 * Works out a pending transfer's total time limit from its byte count and the current timeouts,
 * then lets the layer report each batch of moved bytes through Step, which ends the call, returns
 * it incomplete, or asks it to wait. All progress lives in the OVERLAPPED, so the PendingTransfer
 * built on the next GetOverlappedResult call resumes where the last one stopped.
 */
#include "serial/PendingTransfer.h"

PendingTransfer::PendingTransfer(OVERLAPPED& overlapped, const COMMTIMEOUTS& timeouts)
    : overlapped_(overlapped) {
    const DWORD count = overlapped.PendingCount;
    // Example: a read of 100 bytes with multiplier 2 and constant 50 gets 2*100+50 = 250 ms,
    // counted from PendingSince and not from this call; a result of 0 means no limit.
    limitMs_ =
        overlapped.PendingIsRead
            ? timeouts.ReadTotalTimeoutMultiplier * count + timeouts.ReadTotalTimeoutConstant
            : timeouts.WriteTotalTimeoutMultiplier * count + timeouts.WriteTotalTimeoutConstant;
    anyBytesEndRead_ = timeouts.ReadIntervalTimeout == MAXDWORD;
    deadline_ = overlapped.PendingSince + std::chrono::milliseconds(limitMs_);
}

uint8_t* PendingTransfer::Rest() const {
    return static_cast<uint8_t*>(overlapped_.PendingBuffer) + overlapped_.PendingDone;
}

DWORD PendingTransfer::RestCount() const {
    return overlapped_.PendingCount - overlapped_.PendingDone;
}

std::optional<DWORD> PendingTransfer::Step(DWORD n, bool closing, bool wait, DWORD& transferred,
                                           int& timeoutMs) {
    overlapped_.PendingDone += n;
    const auto finish = [&] {
        overlapped_.PendingBuffer = nullptr;
        transferred = overlapped_.PendingDone;
        return ERROR_SUCCESS;
    };
    if (overlapped_.PendingDone == overlapped_.PendingCount ||
        (IsRead() && anyBytesEndRead_ && n > 0)) {
        return finish();
    }
    // -1 unless a limit applies, so the caller's wait is unbounded without one.
    timeoutMs = -1;
    if (limitMs_ > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return finish();  // the time limit ends the transfer short
        }
        timeoutMs = static_cast<int>(left.count());
    }
    if (IsRead() && closing) {
        return finish();  // the watcher must not be held
    }
    if (!wait) {
        transferred = overlapped_.PendingDone;
        return ERROR_IO_INCOMPLETE;
    }
    return std::nullopt;
}
