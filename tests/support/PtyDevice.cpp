/*
 * ScopedPortsFolder makes a temporary directory, points TARNVALE_PORTS at it and names its entries
 * comN. PtyDevice opens a raw pseudo-terminal, makes the master nonblocking and links the slave
 * path as comN. Send and Receive retry nonblocking master I/O, polling with whatever time is left
 * before a fixed deadline. Vanish closes both ends and Return opens a fresh pair, relinking comN
 * to the new slave path.
 */
#include "support/PtyDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    // Rounding up gives a deadline 0.3 ms away a 1 ms poll instead of 0, which callers would take
    // as expired; past deadlines give 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// ---- ScopedPortsFolder ----

ScopedPortsFolder::ScopedPortsFolder() {
    std::string pattern = (fs::temp_directory_path() / "tarnvale-ports-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, hence the mutable string.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary ports folder");
    }
    FPath = pattern;
    if (const char* previous = std::getenv("TARNVALE_PORTS")) {
        FHadPrevious = true;
        FPrevious = previous;
    }
    setenv("TARNVALE_PORTS", FPath.c_str(), 1);
}

ScopedPortsFolder::~ScopedPortsFolder() {
    if (FHadPrevious) {
        setenv("TARNVALE_PORTS", FPrevious.c_str(), 1);
    } else {
        unsetenv("TARNVALE_PORTS");
    }
    std::error_code ignored;
    // Errors are ignored so the destructor never throws.
    fs::remove_all(FPath, ignored);
}

void ScopedPortsFolder::Link(int port, const std::string& device) const {
    // create_symlink fails on an existing name, so the old entry is removed first.
    Unlink(port);
    fs::create_symlink(device, fs::path(FPath) / ("com" + std::to_string(port)));
}

void ScopedPortsFolder::WriteEntry(int port, const std::string& firstLine) const {
    Unlink(port);
    std::ofstream(fs::path(FPath) / ("com" + std::to_string(port))) << firstLine << "\n";
}

void ScopedPortsFolder::Unlink(int port) const {
    std::error_code ignored;
    fs::remove(fs::path(FPath) / ("com" + std::to_string(port)), ignored);
}

// ---- PtyDevice ----

PtyDevice::PtyDevice(int port, const ScopedPortsFolder* folder) : FPort(port), FFolder(folder) {
    // The folder must exist before Create links into it.
    if (FFolder == nullptr) {
        FOwnFolder = std::make_unique<ScopedPortsFolder>();
        FFolder = FOwnFolder.get();
    }
    Create();
}

PtyDevice::~PtyDevice() {
    Destroy();
    // Destroy leaves the link (Vanish relies on that), so the destructor removes it.
    FFolder->Unlink(FPort);
}

void PtyDevice::Create() {
    termios raw{};
    // Raw mode passes bytes unchanged, without echo or line editing.
    cfmakeraw(&raw);
    char name[256] = {};
    if (openpty(&FMaster, &FSlave, name, &raw, nullptr) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    // Nonblocking lets Send and Receive bound every wait with poll instead of blocking in read or
    // write.
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    FSlavePath = name;
    FFolder->Link(FPort, FSlavePath);
}

void PtyDevice::Destroy() {
    if (FMaster >= 0) {
        close(FMaster);
        FMaster = -1;
    }
    if (FSlave >= 0) {
        close(FSlave);
        FSlave = -1;
    }
}

void PtyDevice::Vanish() {
    Destroy();
}

void PtyDevice::Return() {
    Destroy();
    // Create links comN to the new slave path, replacing the old link.
    Create();
}

bool PtyDevice::Send(const std::string& bytes) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(3000);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(FMaster, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // EAGAIN means the buffer is full; a zero count also falls through to wait for room.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        const int left = MillisecondsLeft(deadline);
        if (left == 0) {
            return false;
        }
        pollfd ready{FMaster, POLLOUT, 0};
        poll(&ready, 1, left);
    }
    return true;
}

std::string PtyDevice::Receive(size_t count, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string received;
    char buffer[4096];
    while (received.size() < count) {
        // Reads no more than still wanted, so surplus bytes stay for the next call.
        const ssize_t n = read(FMaster, buffer, std::min(sizeof buffer, count - received.size()));
        if (n > 0) {
            received.append(buffer, static_cast<size_t>(n));
            continue;
        }
        const int left = MillisecondsLeft(deadline);
        if (left == 0) {
            break;
        }
        pollfd ready{FMaster, POLLIN, 0};
        if (poll(&ready, 1, left) > 0 && !(ready.revents & POLLIN)) {
            // Hung up or no slave open: nothing can arrive; don't spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return received;
}

std::string PtyDevice::ReceiveUntilQuiet(std::chrono::milliseconds quiet) {
    std::string received;
    for (;;) {
        const std::string more = Receive(4096, quiet);
        // Each round lasts the whole quiet period unless 4096 bytes arrive; only a round with no
        // bytes at all ends the loop.
        if (more.empty()) {
            return received;
        }
        received += more;
    }
}

TtyLine PtyDevice::Line() const {
    TtyLine line;
    TtyLine::Read(FMaster, line);
    return line;
}

int PtyDevice::QueuedForProgram() const {
    int queued = 0;
    // TIOCINQ on the slave counts bytes waiting on the program's side; -1 if the ioctl fails, such
    // as after Vanish.
    return ioctl(FSlave, TIOCINQ, &queued) == 0 ? queued : -1;
}
