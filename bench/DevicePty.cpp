#include "DevicePty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Usage.h"

DevicePty::DevicePty() {
    char name[256] = {};
    if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    FSlavePath = name;
    // Non-blocking, so a writer whose reader has stopped can still give up.
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    termios raw{};
    tcgetattr(FSlave, &raw);
    cfmakeraw(&raw);
    tcsetattr(FSlave, TCSANOW, &raw);
}

DevicePty::~DevicePty() {
    if (FWriter.joinable()) {
        StopWriting();
        FWriter.join();
    }
    close(FMaster);
    close(FSlave);
}

void DevicePty::StartWriting(std::string_view bytes) {
    FStop = false;
    FWriter = std::thread([this, bytes] { Write(bytes); });
}

DevicePty::Written DevicePty::JoinWriter() {
    if (FWriter.joinable()) {
        FWriter.join();
    }
    return FWritten;
}

void DevicePty::Write(std::string_view bytes) {
    const double cpuStart = ThreadCpuSeconds();
    size_t done = 0;
    while (done < bytes.size() && !FStop) {
        pollfd room{FMaster, POLLOUT, 0};
        if (poll(&room, 1, 100) <= 0) {
            continue;
        }
        const size_t chunk = std::min<size_t>(bytes.size() - done, 1 << 16);
        const ssize_t n = write(FMaster, bytes.data() + done, chunk);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            break;
        }
    }
    FWritten = {ThreadCpuSeconds() - cpuStart, done == bytes.size()};
}
