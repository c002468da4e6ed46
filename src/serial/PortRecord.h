#pragma once

#include <mutex>

#include "serial/CommApi.h"
#include "serial/CommEvents.h"

// What every open port keeps, whatever carries its bytes: the descriptor, a
// wake descriptor that ends the watcher's sleep, and under Mutex the events,
// the line settings and the time limits. A transport derives its own record
// from it for what differs (a tty's original settings and modem lines, a
// connection's queues and Telnet state).
//
// The descriptors are closed when the last user lets go, so a handle closed
// while another thread still waits on it stays valid for that thread until
// it returns. It does no I/O but waking; Wake cannot fail in a way that
// matters (a counter that is already set wakes the sleep too).
struct PortRecord {
    int Fd = -1;
    int WakeFd = -1;  // eventfd: a mask change, a close or a loss wakes the wait

    std::mutex Mutex;  // everything below, and what the transport adds
    CommEvents Events;
    DCB State{};
    COMMTIMEOUTS Timeouts{};
    bool AwaitingTxEmpty = false;

    PortRecord() = default;
    PortRecord(const PortRecord&) = delete;
    PortRecord& operator=(const PortRecord&) = delete;
    virtual ~PortRecord();  // closes Fd and WakeFd

    // Makes WakeFd; false (errno set) when the system has none to give.
    bool OpenWake();
    void Wake();
    // Takes the wake-ups counted so far, after a sleep that WakeFd ended.
    void DrainWake();

    // With Mutex held: whether a read that finds nothing queued ends at once
    // instead of becoming pending.
    bool ReadsReturnAtOnce() const;

    // With Mutex held: the mask was just changed.
    virtual void MaskChanged() {}
    // With Mutex held: the handle was just closed; the last words that can
    // still go out.
    virtual void OnClosed() {}
    // With Mutex held, in WaitCommEvent: blocks until something may have
    // changed (releasing lock meanwhile) and takes in what happened.
    // ERROR_SUCCESS to look again, or the code the wait fails with.
    virtual DWORD Sleep(std::unique_lock<std::mutex>& lock) = 0;
};

// Whether dcb describes a line some serial device has: a rate, 5 to 8 data
// bits, a known parity and stop size.
bool ValidLine(const DCB& dcb);
