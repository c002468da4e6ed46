#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "serial/CommApi.h"

// What one open port's WaitCommEvent decides on, shared by the tty and the
// network layer: the event mask, the events seen and not yet reported, and
// whether the handle was closed or the device lost. The owner keeps it under
// the port's own lock and calls every member with that lock held; it does no
// I/O of its own and waits only through the owner's sleep step.
//
// A wait ends, in this order of precedence:
// - on a closed handle, with ERROR_INVALID_HANDLE;
// - on a mask change since the last wait ended, with no event bits (the first
//   wait also ends at once when the mask is already cleared, so a ClosePort
//   that came before it is not missed);
// - on a loss not yet reported, once, with ERROR_DEVICE_NOT_CONNECTED; later
//   waits end only on a mask change or a close;
// - on events of the mask, which it gives and clears, so each is reported
//   once.
// It cannot fail on its own; a sleep step that fails ends the wait with the
// step's code.
class CommEvents {
  public:
    DWORD Happened = 0;   // events seen and not yet reported
    bool Closed = false;  // the handle is closed
    bool Lost = false;    // the device or the connection is gone

    DWORD Mask() const { return mask_; }
    // Also ends the wait in progress, or the next one, with no event bits.
    void SetMask(DWORD mask);
    // ClosePort clears the mask before it waits for the watcher: a pending
    // read must end instead of holding it.
    bool Closing() const { return mask_ == 0 || Closed; }

    // One WaitCommEvent. Decides, and while nothing ends the wait calls sleep,
    // which blocks until something may have changed (it may release the lock
    // while it blocks) and takes in what happened. sleep gives ERROR_SUCCESS
    // to look again, or a code that fails the wait. The result is
    // ERROR_SUCCESS with events set (none for a mask change), or the code the
    // wait fails with.
    DWORD Wait(DWORD& events, const std::function<DWORD()>& sleep);

  private:
    // Whether the wait that started at mark ends now: nullopt to go on
    // waiting, else its result.
    std::optional<DWORD> Decide(uint64_t mark, DWORD& events);
    void EndWait() { maskChangesAtLastWait_ = maskChanges_; }

    DWORD mask_ = 0;
    uint64_t maskChanges_ = 0;
    std::optional<uint64_t> maskChangesAtLastWait_;  // none before the first wait
    bool lossReported_ = false;
};
