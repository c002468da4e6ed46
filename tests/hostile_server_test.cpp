// The network port layer against scripted servers on 127.0.0.1 that do what
// ser2net never does: flood the Telnet negotiation without reading, or put a
// pile of device data before the COM-PORT answer.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>

#include "serial/NetworkCommApi.h"
#include "support/FakeServer.h"

namespace {

const std::string kIac = "\xff";
const std::string kDo = "\xfd";
const std::string kDont = "\xfe";
const std::string kWill = "\xfb";
const std::string kWont = "\xfc";
const std::string kBinary = std::string(1, '\0');
const std::string kComPort = ",";  // 44

// The answers a willing RFC 2217 server gives to the client's opening.
const std::string kAgreement =
    kIac + kDo + kBinary + kIac + kWill + kBinary + kIac + kDo + kComPort;

NetworkAddress Rfc2217At(int port) {
    return *NetworkAddress::Parse("rfc2217://127.0.0.1:" + std::to_string(port));
}

// Device data with no IAC in it, no short period.
std::string DeviceData(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>('A' + (i * 7 + i / 26) % 26);
    }
    return data;
}

// Waits for wanted from the client, dropping what comes before it.
bool AwaitByte(int client, char wanted, const FakeServer& self) {
    while (!self.Stopping()) {
        pollfd wait{client, POLLIN, 0};
        if (poll(&wait, 1, 20) <= 0) {
            continue;
        }
        char byte = 0;
        if (recv(client, &byte, 1, 0) <= 0) {
            return false;
        }
        if (byte == wanted) {
            return true;
        }
    }
    return false;
}

// Reads what the port has, up to size bytes, as the watcher would: a wait,
// then what is queued.
std::string ReadUpTo(NetworkCommApi& api, HANDLE port, size_t size) {
    COMMTIMEOUTS atOnce{MAXDWORD, 0, 0, 0, 0};
    api.SetCommTimeouts(port, atOnce);
    api.SetCommMask(port, EV_RXCHAR);
    std::string got;
    while (got.size() < size) {
        DWORD events = 0;
        if (!api.WaitCommEvent(port, events)) {
            break;
        }
        char buffer[4096];
        DWORD read = 0;
        OVERLAPPED overlapped;
        while (api.ReadFile(port, buffer, sizeof buffer, read, overlapped) && read > 0) {
            got.append(buffer, read);
        }
    }
    return got;
}

// A device that talks before the server answers the COM-PORT offer: more
// than the receive queue holds arrives ahead of the answer. The open must
// still see the answer, and the data after it arrives whole.
TEST(HostileServer, DeviceDataAheadOfTheComPortAnswerDoesNotFailTheOpen) {
    const std::string before = DeviceData(64 * 1024);
    const std::string after = DeviceData(10000);
    FakeServer server([&](int client, const FakeServer& self) {
        self.Send(client, before + kAgreement);
        // The open purges what came before; the rest goes once it is open.
        if (!AwaitByte(client, '!', self)) {
            return;
        }
        self.Send(client, after);
        while (!self.Stopping()) {
            pollfd wait{client, POLLIN, 0};
            poll(&wait, 1, 20);
        }
    });
    NetworkCommApi api;
    const HANDLE port = api.Open(Rfc2217At(server.Port()), "rfc2217://test");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << NetworkCommApi::OpenFailureReason();
    ASSERT_TRUE(api.PurgeComm(port, PURGE_RXCLEAR));
    DWORD written = 0;
    OVERLAPPED overlapped;
    ASSERT_TRUE(api.WriteFile(port, "!", 1, written, overlapped));
    EXPECT_EQ(ReadUpTo(api, port, after.size()), after);
    api.CloseHandle(port);
}

// A server that answers the negotiation and then renegotiates an option
// without end, never reading: the replies owed to it stay bounded, because
// the port stops reading while they cannot go out.
TEST(HostileServer, EndlessRenegotiationKeepsTheRepliesBounded) {
    const std::string loop = kIac + kDo + kBinary + kIac + kDont + kBinary + kIac + kWill +
                             kBinary + kIac + kWont + kBinary;
    std::atomic<size_t> sent = 0;
    std::atomic<bool> stalled = false;
    constexpr size_t kFlood = 64 * 1024 * 1024;
    FakeServer server([&](int client, const FakeServer& self) {
        int small = 4096;
        setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        self.Send(client, kAgreement);
        std::string block;
        while (block.size() < 64 * 1024) {
            block += loop;
        }
        // Stops when the client stops taking more (a second with no room).
        while (sent < kFlood && !self.Stopping()) {
            pollfd room{client, POLLOUT, 0};
            if (poll(&room, 1, 1000) <= 0) {
                stalled = true;
                break;
            }
            const ssize_t n = send(client, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0 && errno != EAGAIN) {
                break;
            }
            sent += n > 0 ? static_cast<size_t>(n) : 0;
        }
        while (!self.Stopping()) {
            pollfd wait{client, POLLIN, 0};
            poll(&wait, 1, 20);  // never reads
        }
    });
    NetworkCommApi api;
    const HANDLE port = api.Open(Rfc2217At(server.Port()), "rfc2217://test");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << NetworkCommApi::OpenFailureReason();
    api.SetCommMask(port, EV_RXCHAR);
    std::thread watcher([&] {
        DWORD events = 0;
        api.WaitCommEvent(port, events);  // ends with the close
    });
    while (!stalled && sent < kFlood) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    DWORD errors = 0;
    COMSTAT stat{};
    ASSERT_TRUE(api.ClearCommError(port, errors, &stat));
    EXPECT_TRUE(stalled) << sent << " bytes of renegotiation taken in";
    EXPECT_LE(stat.cbOutQue, 64u * 1024) << "bytes owed to the server";
    api.CloseHandle(port);
    watcher.join();
}

}  // namespace
