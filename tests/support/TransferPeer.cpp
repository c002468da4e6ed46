/*
 * Runs a program between two raw pseudo-terminals, one for its standard input and one for its
 * output, and talks to it from their master ends in three ways. A caller's own loop can use Give
 * and the non-blocking FromPeer. Relay joins the program to a device end, and Drive runs a
 * TransferEngine against it. Every write to the program goes through Give, which first waits until
 * /proc shows the program blocked reading its standard input. Exited reaps the child and records
 * FStatus, which Relay and Drive return once the program has ended.
 */
#include "support/TransferPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// Waits (at most limit) until the program is blocked reading its standard
// input, past the discard that follows each of lrzsz's answers.
void AwaitReading(pid_t child, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const std::string path = "/proc/" + std::to_string(child) + "/syscall";
    while (Clock::now() < deadline) {
        std::ifstream in(path);
        std::string number;
        std::string fd;
        in >> number >> fd;
        // The file starts with the syscall number and its first argument. Number 0 with argument
        // 0x0 is taken as read(0, ...), and an empty read as a process that is gone. If the limit
        // passes, the caller writes anyway.
        if (number.empty() || (number == "0" && fd == "0x0")) {
            return;  // gone, or in read(0, ...)
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!bytes.empty() && Clock::now() < deadline) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN) {
            break;  // the other end has gone
        } else {
            // When nothing was written or write gave EAGAIN, wait up to 10 ms for room, then try
            // again while the deadline lasts.
            pollfd room{fd, POLLOUT, 0};
            poll(&room, 1, 10);
        }
    }
    return bytes.empty();
}

bool InPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Using <= also tries the part after the last colon, so "/usr/bin:/bin" checks
    // /usr/bin/program and then /bin/program.
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

TransferPeer::TransferPeer(const std::vector<std::string>& argv, const std::string& folder,
                           const std::string& log) {
    termios raw{};
    cfmakeraw(&raw);
    int input = -1;
    int output = -1;
    // Raw settings keep both terminals from echoing or translating bytes, so transfer data passes
    // unchanged.
    if (openpty(&FToPeer, &input, nullptr, &raw, nullptr) != 0 ||
        openpty(&FFromPeer, &output, nullptr, &raw, nullptr) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    FChild = fork();
    if (FChild < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (FChild == 0) {
        // The input terminal becomes the program's controlling terminal, as
        // a serial line is for lrzsz run from a login.
        setsid();
        ioctl(input, TIOCSCTTY, 0);
        // The input slave becomes fd 0 and the output slave fd 1. The child then closes both
        // masters, so only the parent holds them.
        dup2(input, 0);
        dup2(output, 1);
        const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) {
            dup2(err, 2);
        }
        close(FToPeer);
        close(FFromPeer);
        // Exit codes 126 and 127 tell a folder that cannot be entered from a program that exec
        // could not start.
        if (chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent closes its copies of the slaves, so once the program exits no slave is open.
    // Reading a master then fails with EIO, which Drive's reader checks for.
    close(input);
    close(output);
    fcntl(FToPeer, F_SETFL, fcntl(FToPeer, F_GETFL) | O_NONBLOCK);
    fcntl(FFromPeer, F_SETFL, fcntl(FFromPeer, F_GETFL) | O_NONBLOCK);
}

TransferPeer::~TransferPeer() {
    if (FChild > 0) {
        kill(FChild, SIGKILL);
        waitpid(FChild, nullptr, 0);
    }
    close(FToPeer);
    close(FFromPeer);
}

bool TransferPeer::Give(std::string_view bytes) {
    // Empty bytes skip the wait, and WriteAll then returns true at once.
    if (!bytes.empty() && FChild > 0) {
        AwaitReading(FChild, std::chrono::milliseconds(100));
    }
    return WriteAll(FToPeer, bytes, std::chrono::seconds(1));
}

bool TransferPeer::Exited() {
    int wstatus = 0;
    if (FChild > 0 && waitpid(FChild, &wstatus, WNOHANG) == FChild) {
        FChild = -1;
        // After reaping, FChild is -1, so later calls skip waitpid and keep returning true. A
        // death by signal leaves FStatus at -1.
        FStatus = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    return FChild <= 0;
}

int TransferPeer::Relay(int device, std::chrono::milliseconds limit) {
    const int64_t deadline = NowMs() + limit.count();
    std::string toDevice;
    uint8_t buffer[4096];
    while (NowMs() < deadline) {
        pollfd ready[2] = {{device, POLLIN, 0}, {FFromPeer, POLLIN, 0}};
        poll(ready, 2, 5);
        // Bytes from the device go on through Give, so they wait until the program reads.
        // Everything the program wrote is drained into toDevice and written as far as the device
        // takes it; the rest is kept for the next round.
        ssize_t n = read(device, buffer, sizeof buffer);
        if (n > 0) {
            Give({reinterpret_cast<const char*>(buffer), static_cast<size_t>(n)});
        }
        while ((n = read(FFromPeer, buffer, sizeof buffer)) > 0) {
            toDevice.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
        }
        while (!toDevice.empty() && (n = write(device, toDevice.data(), toDevice.size())) > 0) {
            toDevice.erase(0, static_cast<size_t>(n));
        }
        // This is checked before Exited runs, so after the program is reaped the loop makes one
        // more round that reads its last output.
        if (FChild <= 0 && toDevice.empty()) {
            return FStatus;  // its output has been read to the end
        }
        Exited();
    }
    // Time ran out; the program is left running for the destructor to kill.
    return -1;
}

int TransferPeer::Drive(TransferEngine& engine, std::chrono::milliseconds limit) {
    // A thread of its own reads, so what the program writes is taken at
    // once, while this loop waits or writes.
    std::mutex mutex;
    std::condition_variable arrived;
    std::string inbox;
    std::atomic<bool> stop = false;
    std::thread reader([&] {
        uint8_t buffer[4096];
        while (!stop) {
            pollfd ready{FFromPeer, POLLIN, 0};
            poll(&ready, 1, 10);
            const ssize_t n = read(FFromPeer, buffer, sizeof buffer);
            if (n > 0) {
                const std::lock_guard lock(mutex);
                inbox.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
                arrived.notify_one();
            } else if (n < 0 && errno == EIO) {
                // No slave open any more: the program has gone; don't spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    });

    const int64_t deadline = NowMs() + limit.count();
    bool done = false;
    engine.Start(NowMs());
    while (!done && NowMs() < deadline) {
        const std::string pending = engine.TakeOutput();
        Give(pending);
        // Give has already written the engine's last output, so ending here loses nothing.
        if (engine.State() != TransferState::Running && Exited()) {
            done = true;
            break;
        }
        const int64_t wait =
            pending.empty() ? std::clamp<int64_t>(engine.NextTick() - NowMs(), 0, 20) : 1;
        std::string received;
        {
            std::unique_lock lock(mutex);
            arrived.wait_for(lock, std::chrono::milliseconds(wait), [&] { return !inbox.empty(); });
            // The swap takes everything received so far and leaves inbox empty while the lock is
            // held.
            received.swap(inbox);
        }
        if (!received.empty()) {
            engine.Feed({reinterpret_cast<const uint8_t*>(received.data()), received.size()},
                        NowMs());
        }
        engine.Tick(NowMs());
    }
    // The thread uses mutex, inbox and stop by reference, so it must be joined before they go out
    // of scope.
    stop = true;
    reader.join();
    return done ? FStatus : -1;
}
