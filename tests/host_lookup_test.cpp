// Host names looked up within the connection's time limit, whatever the
// resolver does.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "serial/HostLookup.h"
#include "serial/NetworkCommApi.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A resolver whose name server never answers, until the test lets it go;
// then it answers with loopback. Shared with the lookup threads it blocks.
struct Silent {
    std::mutex mutex;
    std::condition_variable released;
    bool answering = false;

    void Release() {
        std::lock_guard lock(mutex);
        answering = true;
        released.notify_all();
    }
};

HostLookup SilentLookup(const std::shared_ptr<Silent>& silent) {
    return HostLookup([silent](const std::string&, const std::string& port, const addrinfo& hints,
                               addrinfo** found) {
        std::unique_lock lock(silent->mutex);
        silent->released.wait(lock, [&] { return silent->answering; });
        return HostLookup::System("127.0.0.1", port, hints, found);
    });
}

}  // namespace

TEST(HostLookup, FindsWithTheSystemResolver) {
    const HostLookup lookup;
    const HostLookup::Result found = lookup.Find("127.0.0.1", "2217", Clock::now() + 5s);
    ASSERT_FALSE(found.timedOut);
    ASSERT_TRUE(found.addresses);
    EXPECT_EQ(found.addresses->ai_socktype, SOCK_STREAM);

    const HostLookup::Result missing =
        lookup.Find("no-such-host.invalid", "2217", Clock::now() + 5s);
    EXPECT_FALSE(missing.addresses);
    EXPECT_NE(missing.error, 0);
}

// A silent name server costs the caller its deadline, not the resolver's
// retries; the abandoned lookup ends on its own later.
TEST(HostLookup, ASilentResolverEndsAtTheDeadline) {
    auto silent = std::make_shared<Silent>();
    const HostLookup lookup = SilentLookup(silent);
    const auto start = Clock::now();
    const HostLookup::Result result = lookup.Find("slow.example", "2217", start + 200ms);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.addresses);
    EXPECT_LT(Clock::now() - start, 2s);
    silent->Release();
}

// Opening a network port: the lookup counts against the connect limit, and
// the user is told which step ran out of time.
TEST(HostLookup, ANetworkPortWhoseHostIsNeverFoundFailsWithinTheConnectLimit) {
    auto silent = std::make_shared<Silent>();
    NetworkCommApi api(SilentLookup(silent));
    const NetworkAddress address{NetworkAddress::Protocol::Rfc2217, "slow.example", "2217"};
    const auto start = Clock::now();
    EXPECT_EQ(api.Open(address, "rfc2217://slow.example:2217"), INVALID_HANDLE_VALUE);
    EXPECT_LT(Clock::now() - start, NetworkCommApi::kConnectLimit + 2s);
    EXPECT_EQ(NetworkCommApi::OpenFailureReason(),
              "rfc2217://slow.example:2217: the host \"slow.example\" could not be looked up "
              "within 5 seconds");
    EXPECT_EQ(NetworkCommApi::GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    silent->Release();
}
