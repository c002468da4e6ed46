/*
 * Keeps the stop signals blocked everywhere except inside ppoll, whose mask argument unblocks them
 * only for the length of a wait. A signal that arrives while they are blocked stays pending. It is
 * delivered as soon as the next ppoll starts, which then fails with EINTR, so WaitFor returns 0
 * and the caller sees StopRequested at once. The handler does nothing but set a sig_atomic_t flag.
 */
#include "StopSignals.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "DevsimError.h"

namespace {

volatile sig_atomic_t stopRequested = 0;
sigset_t waitMask;  // the signal mask in force while waiting: stop signals open

void OnStopSignal(int) {
    stopRequested = 1;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void InstallStopSignals() {
    sigset_t stopSet;
    sigemptyset(&stopSet);
    for (int signal : kStopSignals) {
        sigaddset(&stopSet, signal);
    }
    // The mask in force before the call is saved into waitMask, and the stop signals are then
    // removed from it, so waits run with that earlier mask plus the stop signals unblocked.
    sigprocmask(SIG_BLOCK, &stopSet, &waitMask);
    for (int signal : kStopSignals) {
        sigdelset(&waitMask, signal);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

bool StopRequested() {
    return stopRequested != 0;
}

short WaitFor(int fd, short events, std::chrono::milliseconds timeout) {
    // The signals are blocked here, so one arriving after this check stays pending until ppoll
    // unblocks it.
    if (StopRequested()) {
        return 0;
    }
    pollfd entry{fd, events, 0};
    // A negative timeout becomes 0, which polls without waiting. Example: 1250 ms becomes 1 s and
    // 250,000,000 ns.
    timeout = std::max(timeout, std::chrono::milliseconds(0));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec limit{static_cast<time_t>(seconds.count()),
                         static_cast<long>((timeout - seconds).count() * 1'000'000)};
    const int ready = ppoll(&entry, 1, &limit, &waitMask);
    if (ready < 0) {
        if (errno == EINTR) {
            return 0;
        }
        throw DevsimError(std::string("waiting for the pseudo-terminal failed: ") +
                          std::strerror(errno));
    }
    // A ready count of 0 means the timeout passed, and 0 is returned.
    return ready == 0 ? 0 : entry.revents;
}
