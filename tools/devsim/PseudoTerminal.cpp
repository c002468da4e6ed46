#include "PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "DevsimError.h"
#include "StopSignals.h"

namespace {

DevsimError SystemError(const std::string& what) {
    return DevsimError(what + ": " + std::strerror(errno));
}

// How long a wait may last before the stop flag and the reader are looked at again.
constexpr std::chrono::milliseconds kRecheck{200};

}  // namespace

PseudoTerminal::PseudoTerminal() {
    int slave = -1;
    char name[PATH_MAX] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&FMaster, &slave, name, &raw, nullptr) != 0) {
        throw SystemError("cannot open a pseudo-terminal");
    }
    FDevicePath = name;
    // Opening and closing the slave once puts the master into the state that
    // reports POLLHUP until a reader opens it; a slave never opened reports
    // nothing, and its first reader would go unnoticed.
    close(slave);
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    fcntl(FMaster, F_SETFD, FD_CLOEXEC);
}

PseudoTerminal::~PseudoTerminal() {
    close(FMaster);
}

bool PseudoTerminal::ReaderAttached() const {
    pollfd entry{FMaster, POLLOUT, 0};
    poll(&entry, 1, 0);
    return (entry.revents & POLLHUP) == 0;
}

PseudoTerminal::SendOutcome PseudoTerminal::Send(std::string_view data) {
    while (!data.empty()) {
        const short ready = WaitFor(FMaster, POLLOUT, kRecheck);
        if (StopRequested()) {
            return SendOutcome::Stopped;
        }
        if (ready & POLLHUP) {
            return SendOutcome::ReaderGone;
        }
        if (!(ready & POLLOUT)) {
            continue;
        }
        const ssize_t written = write(FMaster, data.data(), data.size());
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            if (errno == EIO) {
                return SendOutcome::ReaderGone;
            }
            throw SystemError("cannot write to " + FDevicePath);
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return SendOutcome::Sent;
}

std::size_t PseudoTerminal::Receive(char* buffer, std::size_t size,
                                    std::chrono::milliseconds timeout) {
    const short ready = WaitFor(FMaster, POLLIN, timeout);
    if (!(ready & POLLIN)) {
        if (ready & POLLHUP) {
            // No reader: the master reports the hang-up at once, every time,
            // so sit out the timeout here rather than spin in the caller.
            WaitFor(-1, 0, timeout);
        }
        return 0;
    }
    const ssize_t count = read(FMaster, buffer, size);
    // EIO: the reader closed the slave meanwhile.
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::size_t PseudoTerminal::UnreadByReader() const {
    const int slave = open(FDevicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        throw SystemError("cannot look into " + FDevicePath);
    }
    int unread = 0;
    const int result = ioctl(slave, FIONREAD, &unread);
    close(slave);
    if (result != 0) {
        throw SystemError("cannot look into " + FDevicePath);
    }
    return static_cast<std::size_t>(unread);
}
