// TComm on serial ports served over the network by a real ser2net on
// loopback: a pseudo-terminal plays the device behind ser2net, and the ports
// folder names ser2net's address as comN.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/Comm.h"
#include "serial/CommRouter.h"
#include "support/Await.h"
#include "support/CoreApplication.h"
#include "support/PtyDevice.h"
#include "support/ScriptedDialogs.h"
#include "support/Ser2net.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

constexpr int kNetworkPort = 1;
constexpr int kDevicePort = 9;  // the pseudo-terminal's own entry, which ser2net opens

// The real device layer, counting the watcher's waits.
class CountingCommRouter : public CommRouter {
  public:
    bool WaitCommEvent(HANDLE handle, DWORD& events) override {
        ++waits;
        return CommRouter::WaitCommEvent(handle, events);
    }
    std::atomic<int> waits = 0;
};

std::string AllByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

class NetworkPort : public ::testing::TestWithParam<Ser2net::Protocol> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Running()) << "ser2net did not start";
        folder.WriteEntry(kNetworkPort, server.Address());
        comm->SetPort(kNetworkPort);
        comm->OnCommReceive = [this](QObject*, uint16_t size) {
            std::string bytes(size, '\0');
            comm->ReadData(bytes.data(), size);
            std::lock_guard lock(mutex);
            received += bytes;
            receivedCount = received.size();
        };
    }

    // Opens the port and returns once ser2net has carried out everything the
    // open sent (purges, line settings): a marker written after them has
    // reached the device. Bytes the device sends before that could be purged.
    void OpenAndSettle() {
        comm->OpenPort();
        ASSERT_TRUE(server.AwaitDeviceOpen());
        comm->WriteText("ready");
        ASSERT_EQ(device.Receive(5), "ready");
    }

    // ser2net turns a client away until it has finished with the one before,
    // a moment after that one closed.
    bool OpenOnceServerIsReady() {
        return Await([&] {
            try {
                comm->OpenPort();
                return true;
            } catch (const ECommOpenError&) {
                return false;
            }
        });
    }

    std::string Received() {
        std::lock_guard lock(mutex);
        return received;
    }

    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder folder;
    PtyDevice device{kDevicePort, &folder};
    Ser2net server{device.SlavePath(), GetParam()};
    std::shared_ptr<CountingCommRouter> api = std::make_shared<CountingCommRouter>();
    std::unique_ptr<TComm> comm = std::make_unique<TComm>(nullptr, api);
    std::mutex mutex;
    std::string received;
    std::atomic<size_t> receivedCount = 0;  // polled without copying received
};

TEST_P(NetworkPort, EveryByteValueCrossesBothWays) {
    OpenAndSettle();
    const std::string bytes = AllByteValues() + AllByteValues();  // 0xFF next to 0xFF, CR NUL
    ASSERT_TRUE(device.Send(bytes));
    ASSERT_TRUE(Await([&] { return Received().size() >= bytes.size(); })) << Received().size();
    EXPECT_EQ(Received(), bytes);
    comm->WriteData(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(device.Receive(bytes.size()), bytes);
    comm->ClosePort();
}

TEST_P(NetworkPort, FloodArrivesIntactAndInOrder) {
    constexpr size_t kSize = 5 * 1024 * 1024;
    std::string flood(kSize, '\0');
    for (size_t i = 0; i < kSize; ++i) {
        flood[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);  // no short period
    }
    OpenAndSettle();
    std::thread sender([&] { device.Send(flood); });
    const bool complete = Await([&] { return receivedCount >= kSize; }, std::chrono::seconds(120));
    sender.join();
    ASSERT_TRUE(complete) << receivedCount;
    EXPECT_TRUE(Received() == flood);
    comm->ClosePort();
}

TEST_P(NetworkPort, VanishedServerIsReportedOnceWithoutSpinning) {
    comm->OpenPort();
    ASSERT_TRUE(Await([&] { return api->waits == 1; }));
    server.Kill();
    ASSERT_TRUE(Await([&] { return dialogs->Errors().size() == 1; }));
    EXPECT_EQ(dialogs->Errors()[0], "I/O ErrorCode = 1167\nThe device was disconnected.");
    // One wait failed, the next one waits for ClosePort; a spinning watcher
    // would have made thousands in this time.
    KeepRunningFor(std::chrono::milliseconds(300));
    EXPECT_LE(api->waits, 2);
    EXPECT_EQ(dialogs->Errors().size(), 1);
    EXPECT_THROW(comm->WriteText("lost"), ECommReadWriteError);
    TComm* port = comm.get();
    ASSERT_TRUE(FinishesPromptly([port] { port->ClosePort(); }));
    EXPECT_FALSE(comm->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Ser2net, NetworkPort,
                         ::testing::Values(Ser2net::Protocol::Rfc2217, Ser2net::Protocol::Tcp),
                         [](const auto& info) {
                             return info.param == Ser2net::Protocol::Rfc2217 ? "Rfc2217" : "Tcp";
                         });

class Rfc2217Port : public NetworkPort {};

// The settings made in TComm reach the device's line at the far end. A
// pseudo-terminal keeps 8 data bits and no parity (Linux refuses any other),
// so those travel but cannot show there; Rfc2217Commands' tests check them.
TEST_P(Rfc2217Port, LineSettingsReachTheDevice) {
    const struct {
        uint32_t baud;
        TCommStopBits stop;
        bool twoStopBits;
    } cases[] = {
        {19200, csb1, false},
        {4800, csb2, true},
        {115200, csb2, true},
        {57600, csb1, false},
        // Rates beyond the port page's group, as "Other:" and --baud give.
        {1500000, csb1, false},
        {921600, csb2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        comm->SetBaudRate(c.baud);
        comm->SetStopBits(c.stop);
        ASSERT_TRUE(OpenOnceServerIsReady());
        EXPECT_TRUE(Await([&] {
            const TtyLine line = device.Line();
            return line.BaudRate == c.baud && line.TwoStopBits == c.twoStopBits;
        })) << device.Line().BaudRate;
        comm->ClosePort();
    }
    // A change while the port is open goes out at once. (Once ser2net holds
    // the device: a command it takes before that may be undone when it opens
    // the device with its own settings, which a loaded machine showed once.)
    ASSERT_TRUE(OpenOnceServerIsReady());
    ASSERT_TRUE(server.AwaitDeviceOpen());
    comm->SetStopBits(csb2);
    EXPECT_TRUE(Await([&] { return device.Line().TwoStopBits; }));
    comm->ClosePort();
}

INSTANTIATE_TEST_SUITE_P(Ser2net, Rfc2217Port, ::testing::Values(Ser2net::Protocol::Rfc2217),
                         [](const auto&) { return "Rfc2217"; });

// Opening an address where nothing answers fails within the connect limit
// and says why.
TEST(NetworkPortOpen, RefusedOrUnreachableAddressFailsWithAReason) {
    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder folder;
    const struct {
        std::string address;
        std::string reason;
    } cases[] = {
        {"rfc2217://127.0.0.1:" + std::to_string(Ser2net::FreePort()), "connection refused"},
        {"tcp://127.0.0.1:" + std::to_string(Ser2net::FreePort()), "connection refused"},
        // TEST-NET-1 (RFC 5737): routed nowhere, so no answer or no route.
        {"rfc2217://192.0.2.1:2217", ""},
        {"tcp://no-such-host.invalid:2217", "was not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        folder.WriteEntry(kNetworkPort, c.address);
        CommRouter api;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(api.CreateFile("\\\\.\\COM1"), INVALID_HANDLE_VALUE);
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  NetworkCommApi::kConnectLimit + std::chrono::seconds(2));
        const std::string reason = api.OpenFailureReason();
        EXPECT_EQ(reason.rfind(c.address + ": ", 0), 0u) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_NE(api.GetLastError(), ERROR_SUCCESS);
    }
    // Through TComm it is the usual open error.
    folder.WriteEntry(kNetworkPort, "tcp://127.0.0.1:" + std::to_string(Ser2net::FreePort()));
    TComm comm;
    comm.SetPort(kNetworkPort);
    try {
        comm.OpenPort();
        FAIL() << "opened";
    } catch (const ECommOpenError& error) {
        EXPECT_EQ(error.Message().rfind("Open ErrorCode = -1\ntcp://127.0.0.1:", 0), 0u)
            << error.Message();
        EXPECT_NE(error.Message().find("connection refused"), std::string::npos);
    }
    EXPECT_FALSE(comm.IsOpen());
}

}  // namespace
