#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "serial/CommApi.h"

// The bookkeeping of GetOverlappedResult on a read or write that ReadFile or
// WriteFile left pending, shared by the tty and the network layer, which
// move the bytes themselves. The transfer ends when all its bytes have moved;
// a read also when some bytes arrived and interval timeouts are off
// (ReadIntervalTimeout MAXDWORD), or when the port is closing. A transfer
// with a time limit (the total timeouts, counted from its start however often
// it is asked) ends short once the limit has passed; without one it waits
// for its bytes.
//
// It cannot fail; the layer's own move may, and then the layer ends the
// transfer (Abandon) and reports its failure.
class PendingTransfer {
  public:
    // overlapped holds a transfer that is pending (PendingBuffer set).
    PendingTransfer(OVERLAPPED& overlapped, const COMMTIMEOUTS& timeouts);

    bool IsRead() const { return overlapped_.PendingIsRead; }
    // Where the bytes still to move go to (a read) or come from (a write).
    uint8_t* Rest() const;
    DWORD RestCount() const;

    // After n more bytes moved, with closing telling whether the port is
    // closing: the result if the call ends now, with transferred set:
    // ERROR_SUCCESS when the transfer has ended, ERROR_IO_INCOMPLETE when it
    // goes on and the caller does not wait. Otherwise nullopt, and timeoutMs
    // is how long to wait at most before moving more (-1: no limit).
    std::optional<DWORD> Step(DWORD n, bool closing, bool wait, DWORD& transferred, int& timeoutMs);
    // Ends the transfer without a result, after the layer failed to move bytes.
    void Abandon() { overlapped_.PendingBuffer = nullptr; }

  private:
    OVERLAPPED& overlapped_;
    DWORD limitMs_;
    bool anyBytesEndRead_;  // a read with interval timeouts off
    std::chrono::steady_clock::time_point deadline_;
};
