#pragma once

#include <netdb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// Host names looked up for a TCP connection within a time limit. The system's
// resolver gives no limit of its own (an unreachable name server holds a
// lookup for its full retry schedule, often ten seconds and more), so the
// lookup runs on a thread of its own and the caller waits only until its
// deadline. A lookup still running then is left to finish alone and frees
// whatever it finds; nothing is shared with the caller after that.
class HostLookup {
  public:
    // getaddrinfo's contract: 0 and a list to free with freeaddrinfo, or an
    // EAI_ code.
    using Resolver = std::function<int(const std::string& host, const std::string& port,
                                       const addrinfo& hints, addrinfo** found)>;
    using Addresses = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;

    // The system's resolver.
    static int System(const std::string& host, const std::string& port, const addrinfo& hints,
                      addrinfo** found);

    explicit HostLookup(Resolver resolve = System) : resolve_(std::move(resolve)) {}

    struct Result {
        Addresses addresses{nullptr, freeaddrinfo};
        int error = 0;          // an EAI_ code, when there are no addresses
        bool timedOut = false;  // the deadline passed first
    };
    // Stream-socket addresses of host and port, of any family.
    Result Find(const std::string& host, const std::string& port,
                std::chrono::steady_clock::time_point deadline) const;

  private:
    Resolver resolve_;
};
