/*
 * Runs the resolver on a detached thread and waits on a shared Pending record until the answer
 * comes or the deadline passes; whichever side lets go last drops the shared pointer that frees
 * the record.
 */
#include "serial/HostLookup.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// What the lookup thread and the caller share; whoever is last frees it.
struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;  // the caller stopped waiting: the thread frees the answer
    addrinfo* found = nullptr;
    int error = 0;
};

}  // namespace

int HostLookup::System(const std::string& host, const std::string& port, const addrinfo& hints,
                       addrinfo** found) {
    return getaddrinfo(host.c_str(), port.c_str(), &hints, found);
}

HostLookup::Result HostLookup::Find(const std::string& host, const std::string& port,
                                    std::chrono::steady_clock::time_point deadline) const {
    auto pending = std::make_shared<Pending>();
    // The thread captures its own copies of the resolver, host and port, since Find may return and
    // its caller destroy them before the thread runs.
    std::thread([pending, resolve = resolve_, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int error = resolve(host, port, hints, &found);
        std::lock_guard lock(pending->mutex);
        // Once the caller has given up, nothing will take the list, so the thread frees it here;
        // this check and the caller's setting of abandoned both happen under the mutex, so they
        // cannot interleave.
        if (pending->abandoned) {
            if (error == 0) {
                freeaddrinfo(found);
            }
            return;
        }
        pending->found = error == 0 ? found : nullptr;
        pending->error = error;
        pending->finished = true;
        pending->done.notify_one();
    }).detach();

    Result result;
    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; })) {
        pending->abandoned = true;
        result.timedOut = true;
        return result;
    }
    result.addresses.reset(pending->found);
    result.error = pending->error;
    return result;
}
