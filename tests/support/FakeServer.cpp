/*
 * Binds a listener to a loopback port the kernel picks and starts a thread that polls it, accepts
 * one client at a time and hands it to the script before closing it. The destructor's stopping_
 * flag ends both the accept loop and any Send in progress within about 20 ms.
 */
#include "support/FakeServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

FakeServer::FakeServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // sin_port is zero from the value-initialised address, so bind takes any free port and
    // getsockname reads the chosen one back.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_, 8) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port_ = ntohs(address.sin_port);
    }
    thread_ = std::thread([this] { Serve(); });
}

FakeServer::~FakeServer() {
    // Set before join: Serve and Send recheck the flag after each 20 ms poll, so join waits only
    // for the script in progress to return.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

void FakeServer::Serve() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        if (poll(&ready, 1, 20) <= 0) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        ++accepted_;
        // The script runs on this thread, so connections are served one after another; later
        // clients wait in the backlog of 8.
        script_(client, *this);
        ::close(client);
    }
}

bool FakeServer::Send(int client, const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size() && !stopping_) {
        pollfd ready{client, POLLOUT, 0};
        if (poll(&ready, 1, 20) <= 0) {
            continue;
        }
        const ssize_t n =
            ::send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // EAGAIN and EINTR count as zero bytes sent; the loop polls again.
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    // False when the stop flag ended the loop before every byte went out.
    return done == bytes.size();
}
