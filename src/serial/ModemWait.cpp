#include "serial/ModemWait.h"

#include <signal.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>

namespace {

// A real-time signal nothing else in the program uses.
int WakeSignal() {
    return SIGRTMIN + 3;
}

void IgnoreWake(int) {}

// Without SA_RESTART, so the interrupted wait returns EINTR instead of being
// started again by the kernel.
void InstallWakeHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = IgnoreWake;
        sigemptyset(&action.sa_mask);
        sigaction(WakeSignal(), &action, nullptr);
    });
}

bool SameLineCounts(const serial_icounter_struct& a, const serial_icounter_struct& b) {
    return a.cts == b.cts && a.dsr == b.dsr && a.dcd == b.dcd && a.rng == b.rng;
}

// How often Cancel signals again while the waiter has not left: a signal
// that came just before the waiter entered the kernel's wait is lost.
constexpr auto kResignal = std::chrono::milliseconds(2);

}  // namespace

ModemWait::ModemWait() {
    InstallWakeHandler();
}

void ModemWait::Mark(int fd) {
    serial_icounter_struct counts{};
    const bool counted = ioctl(fd, TIOCGICOUNT, &counts) == 0;
    std::lock_guard lock(mutex_);
    marked_ = counted;
    marks_ = counts;
}

int ModemWait::Wait(int fd) {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            return ECANCELED;
        }
        serial_icounter_struct now{};
        if (marked_ && ioctl(fd, TIOCGICOUNT, &now) == 0 && !SameLineCounts(now, marks_)) {
            marks_ = now;
            return 0;
        }
        waiting_ = true;
        waiter_ = pthread_self();
    }
    int result = 0;
    for (;;) {
        result =
            ioctl(fd, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG) == 0 ? 0 : errno;
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            result = ECANCELED;
        }
        if (result != EINTR) {
            waiting_ = false;
            left_.notify_all();
            break;
        }
    }
    if (result == 0) {
        Mark(fd);
    }
    return result;
}

void ModemWait::Cancel() {
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    while (waiting_) {
        pthread_kill(waiter_, WakeSignal());
        left_.wait_for(lock, kResignal);
    }
}
