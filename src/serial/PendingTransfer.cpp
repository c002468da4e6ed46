#include "serial/PendingTransfer.h"

PendingTransfer::PendingTransfer(OVERLAPPED& overlapped, const COMMTIMEOUTS& timeouts)
    : FOverlapped(overlapped) {
    const DWORD count = overlapped.PendingCount;
    FLimitMs =
        overlapped.PendingIsRead
            ? timeouts.ReadTotalTimeoutMultiplier * count + timeouts.ReadTotalTimeoutConstant
            : timeouts.WriteTotalTimeoutMultiplier * count + timeouts.WriteTotalTimeoutConstant;
    FAnyBytesEndRead = timeouts.ReadIntervalTimeout == MAXDWORD;
    FDeadline = overlapped.PendingSince + std::chrono::milliseconds(FLimitMs);
}

uint8_t* PendingTransfer::Rest() const {
    return static_cast<uint8_t*>(FOverlapped.PendingBuffer) + FOverlapped.PendingDone;
}

DWORD PendingTransfer::RestCount() const {
    return FOverlapped.PendingCount - FOverlapped.PendingDone;
}

std::optional<DWORD> PendingTransfer::Step(DWORD n, bool closing, bool wait, DWORD& transferred,
                                           int& timeoutMs) {
    FOverlapped.PendingDone += n;
    const auto finish = [&] {
        FOverlapped.PendingBuffer = nullptr;
        transferred = FOverlapped.PendingDone;
        return ERROR_SUCCESS;
    };
    if (FOverlapped.PendingDone == FOverlapped.PendingCount ||
        (IsRead() && FAnyBytesEndRead && n > 0)) {
        return finish();
    }
    timeoutMs = -1;
    if (FLimitMs > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            FDeadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return finish();  // the time limit ends the transfer short
        }
        timeoutMs = static_cast<int>(left.count());
    }
    if (IsRead() && closing) {
        return finish();  // the watcher must not be held
    }
    if (!wait) {
        transferred = FOverlapped.PendingDone;
        return ERROR_IO_INCOMPLETE;
    }
    return std::nullopt;
}
