#include "serial/CommEvents.h"

void CommEvents::SetMask(DWORD mask) {
    FMask = mask;
    ++FMaskChanges;
}

DWORD CommEvents::Wait(DWORD& events, const std::function<DWORD()>& sleep) {
    events = 0;
    const uint64_t mark = FMaskChangesAtLastWait.value_or(FMaskChanges);
    // The first wait on a cleared mask would wait for nothing.
    if (!FMaskChangesAtLastWait && FMask == 0) {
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
    if (FMaskChanges != mark) {
        EndWait();
        return ERROR_SUCCESS;
    }
    if (Lost && !FLossReported) {
        FLossReported = true;
        EndWait();
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    if (Happened & FMask) {
        events = Happened & FMask;
        Happened = 0;
        EndWait();
        return ERROR_SUCCESS;
    }
    return std::nullopt;
}
