/*
 * Gives every port record its descriptor cleanup, the eventfd wake-up that the watcher's wait
 * listens to, and checks on the timeouts and line settings the record holds.
 */
#include "serial/PortRecord.h"

#include <sys/eventfd.h>
#include <unistd.h>

PortRecord::~PortRecord() {
    if (Fd >= 0) {
        ::close(Fd);
    }
    if (WakeFd >= 0) {
        ::close(WakeFd);
    }
}

bool PortRecord::OpenWake() {
    WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return WakeFd >= 0;
}

void PortRecord::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(WakeFd, &one, sizeof one);
}

void PortRecord::DrainWake() {
    uint64_t signals = 0;
    [[maybe_unused]] ssize_t n = ::read(WakeFd, &signals, sizeof signals);
}

bool PortRecord::ReadsReturnAtOnce() const {
    // Only this combination, interval MAXDWORD with both read totals zero, makes ReadFile return
    // what is queued, even nothing, instead of going pending.
    return Timeouts.ReadIntervalTimeout == MAXDWORD && Timeouts.ReadTotalTimeoutMultiplier == 0 &&
           Timeouts.ReadTotalTimeoutConstant == 0;
}

bool ValidLine(const DCB& dcb) {
    return dcb.BaudRate != 0 && dcb.ByteSize >= 5 && dcb.ByteSize <= 8 &&
           dcb.Parity <= SPACEPARITY && dcb.StopBits <= TWOSTOPBITS;
}
