#pragma once

#include <linux/serial.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>

// Waits for a tty's input modem lines (CTS, DSR, DCD, RI) to change with the
// kernel's own wait (TIOCMIWAIT), so nothing runs while the lines rest, and
// lets another thread end that wait. The kernel's wait ends only on a change
// or a signal, so Cancel interrupts it with a signal of its own whose handler
// does nothing (installed once, for the whole program), sent again until the
// waiting thread has left.
//
// A change that comes between two waits is not lost: the driver's change
// counts (TIOCGICOUNT) at the last Mark are compared before each wait. A
// driver without those counts is waited on without that check.
class ModemWait {
  public:
    ModemWait();
    ModemWait(const ModemWait&) = delete;
    ModemWait& operator=(const ModemWait&) = delete;

    // Takes the change counts of fd as the ones the next Wait compares with.
    void Mark(int fd);
    // 0 once a line changed since the last Mark (and marks again), else the
    // errno of the failure: ECANCELED after Cancel, ENOTTY or EINVAL for a
    // device that cannot wait, EIO and the like for one that vanished.
    int Wait(int fd);
    // Ends the Wait in progress and makes every later one fail at once.
    void Cancel();

  private:
    std::mutex mutex_;  // everything below
    std::condition_variable left_;
    bool cancelled_ = false;
    bool waiting_ = false;
    pthread_t waiter_{};
    bool marked_ = false;
    serial_icounter_struct marks_{};
};
