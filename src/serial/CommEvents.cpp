/*
 * Carries out the wait rules the header lists: Wait alternates Decide with the owner's sleep step,
 * and every way a wait ends records the current mask-change count through EndWait.
 */
#include "serial/CommEvents.h"

void CommEvents::SetMask(DWORD mask) {
    mask_ = mask;
    ++maskChanges_;
}

DWORD CommEvents::Wait(DWORD& events, const std::function<DWORD()>& sleep) {
    events = 0;
    // A wait compares with the count recorded when the last wait ended, or with the current count
    // before any wait, so a SetMask made between two waits ends the next one at once.
    const uint64_t mark = maskChangesAtLastWait_.value_or(maskChanges_);
    // The first wait on a cleared mask would wait for nothing.
    if (!maskChangesAtLastWait_ && mask_ == 0) {
        EndWait();
        return ERROR_SUCCESS;
    }
    for (;;) {
        if (const std::optional<DWORD> result = Decide(mark, events)) {
            return *result;
        }
        if (const DWORD failure = sleep(); failure != ERROR_SUCCESS) {
            EndWait();
            return failure;
        }
    }
}

std::optional<DWORD> CommEvents::Decide(uint64_t mark, DWORD& events) {
    if (Closed) {
        return ERROR_INVALID_HANDLE;
    }
    if (maskChanges_ != mark) {
        EndWait();
        return ERROR_SUCCESS;
    }
    if (Lost && !lossReported_) {
        lossReported_ = true;
        EndWait();
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    if (Happened & mask_) {
        events = Happened & mask_;
        Happened = 0;
        EndWait();
        return ERROR_SUCCESS;
    }
    return std::nullopt;
}
