// Our engines over network ports: TComm to a real ser2net on loopback, by
// RFC 2217 and by raw TCP, with lrzsz (sb, rb) on the device's far end. A
// FaultProxy is the cable between the device and lrzsz; it drops or spoils
// one block, which the two ends must mend by resending. Skipped when lrzsz
// is not installed.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/Comm.h"
#include "support/CoreApplication.h"
#include "support/FaultProxy.h"
#include "support/MemoryFiles.h"
#include "support/PtyDevice.h"
#include "support/ScriptedDialogs.h"
#include "support/Ser2net.h"
#include "support/TransferPeer.h"
#include "support/TransferScript.h"
#include "transfer/BlockReceiver.h"
#include "transfer/BlockSender.h"

namespace fs = std::filesystem;
using Fault = FaultProxy::Fault;

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

constexpr int kNetworkPort = 1;
constexpr int kDevicePort = 9;
constexpr int64_t kLimit = 120000;

// A lost block is NAKed after two seconds, not lrzsz's ten.
const TransferLimits kLimits{
    .startWait = 30000, .blockTime = 2000, .retries = 10, .startTry = 1000};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every byte value, twice over so 0xFF stands next to 0xFF (IAC IAC on
// the wire), then enough of a pattern to fill several 1024-byte blocks.
std::string Data() {
    return EveryByte() + EveryByte() + std::string(5, '\xff') + Pattern(6000);
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct Case {
    const char* name;
    Ser2net::Protocol protocol;
    Fault fault;
};

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class TransferNetwork : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        for (const char* program : {"sb", "rb"}) {
            if (!InPath(program)) {
                GTEST_SKIP() << "lrzsz is not installed (" << program << ")";
            }
        }
        ASSERT_TRUE(server.Running()) << "ser2net did not start";
        std::string pattern = (fs::temp_directory_path() / "tarnvale-xfer-net-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folder.WriteEntry(kNetworkPort, server.Address());
        comm.SetPort(kNetworkPort);
        comm.OnCommReceive = [this](QObject*, uint16_t size) {
            std::string bytes(size, '\0');
            bytes.resize(static_cast<size_t>(std::max(comm.ReadData(bytes.data(), size), 0)));
            const std::lock_guard lock(mutex);
            inbox += bytes;
            arrived.notify_one();
        };
        // Open, and wait until ser2net has carried out what the open sent.
        comm.OpenPort();
        ASSERT_TRUE(server.AwaitDeviceOpen());
        comm.WriteText("ready");
        ASSERT_EQ(device.Receive(5), "ready");
    }
    void TearDown() override {
        comm.ClosePort();
        if (!root.empty()) {
            fs::remove_all(root);
        }
    }

    // Runs argv on the device's end through the proxy and drives engine over
    // the network port until both have ended. Returns the program's status.
    int Run(const std::vector<std::string>& argv, TransferEngine& engine, bool peerSends) {
        TransferPeer peer(argv, root.string(), (root / "peer.log").string());
        FaultProxy proxy(peer, device.MasterFd(),
                         {.fault = GetParam().fault, .fromPeer = peerSends, .block = 3});
        engine.Start(NowMs());
        const int64_t deadline = NowMs() + kLimit;
        while (NowMs() < deadline) {
            const std::string out = engine.TakeOutput();
            if (!out.empty()) {
                comm.WriteData(out.data(), static_cast<int32_t>(out.size()));
            }
            if (engine.State() != TransferState::Running && peer.Exited()) {
                break;
            }
            std::string received;
            {
                std::unique_lock lock(mutex);
                const int64_t wait = std::clamp<int64_t>(engine.NextTick() - NowMs(), 0, 20);
                arrived.wait_for(lock, std::chrono::milliseconds(wait),
                                 [&] { return !inbox.empty(); });
                received.swap(inbox);
            }
            if (!received.empty()) {
                engine.Feed({reinterpret_cast<const uint8_t*>(received.data()), received.size()},
                            NowMs());
            }
            engine.Tick(NowMs());
        }
        EXPECT_EQ(proxy.Spoiled(), GetParam().fault != Fault::None);
        EXPECT_TRUE(peer.Exited());
        if (peer.Status() != 0) {
            ADD_FAILURE() << argv[0] << " exited with " << peer.Status() << ": "
                          << ReadAll(root / "peer.log");
        }
        return peer.Status();
    }

    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder folder;
    PtyDevice device{kDevicePort, &folder};
    Ser2net server{device.SlavePath(), GetParam().protocol};
    TComm comm;
    std::mutex mutex;
    std::condition_variable arrived;
    std::string inbox;
    fs::path root;
};

TEST_P(TransferNetwork, YmodemToRb) {
    const std::string data = Data();
    MemorySource source({MemoryFile{"data.bin", data, 1700000000}});
    BlockSender sender(BlockProtocol::Ymodem, source, kLimits);
    Run({"rb", "-b"}, sender, false);
    EXPECT_EQ(sender.State(), TransferState::Succeeded) << sender.FailureReason();
    EXPECT_TRUE(ReadAll(root / "data.bin") == data);
    if (GetParam().fault != Fault::None) {
        EXPECT_GT(sender.Progress().retries, 0u);  // the spoiled block was resent
    }
}

TEST_P(TransferNetwork, YmodemFromSb) {
    const std::string data = Data();
    std::ofstream(root / "data.bin", std::ios::binary) << data;
    MemorySink sink;
    BlockReceiver receiver({.ymodem = true, .xmodemName = {}, .stripSub = false}, sink, kLimits);
    Run({"sb", "-b", "data.bin"}, receiver, true);
    EXPECT_EQ(receiver.State(), TransferState::Succeeded) << receiver.FailureReason();
    EXPECT_TRUE(sink.files["data.bin"] == data);
    if (GetParam().fault != Fault::None) {
        EXPECT_GT(receiver.Progress().retries, 0u);  // the spoiled block was resent
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ser2net, TransferNetwork,
    testing::Values(Case{"Rfc2217", Ser2net::Protocol::Rfc2217, Fault::None},
                    Case{"Tcp", Ser2net::Protocol::Tcp, Fault::None},
                    Case{"Rfc2217BlockDropped", Ser2net::Protocol::Rfc2217, Fault::Drop},
                    Case{"Rfc2217BlockCorrupted", Ser2net::Protocol::Rfc2217, Fault::Corrupt}),
    CaseName);

}  // namespace
