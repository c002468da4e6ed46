/*
 * Runs at most one background connection attempt at a time and hands its success to the caller
 * once, through repeated calls to Answered. The attempt's flags sit in an Attempt guarded by its
 * mutex and shared with the detached thread. Reset marks that Attempt forgotten and swaps in a
 * fresh one, so a thread still running writes only to the old one.
 */
#include "serial/ServerProbe.h"

#include <mutex>
#include <thread>

#include "serial/NetworkCommApi.h"

struct ServerProbe::Attempt {
    std::mutex Mutex;
    bool Running = false;
    bool Answered = false;
    bool Forgotten = false;  // Reset or the destructor let go of it
};

ServerProbe::ServerProbe(HostLookup lookup)
    : lookup_(std::move(lookup)), attempt_(std::make_shared<Attempt>()) {}

ServerProbe::~ServerProbe() {
    Reset();
}

bool ServerProbe::Answered(const NetworkAddress& address) {
    asked_ = address;
    {
        std::lock_guard lock(attempt_->Mutex);
        if (attempt_->Running) {
            return false;
        }
        if (attempt_->Answered) {
            attempt_->Answered = false;
            return true;
        }
        attempt_->Running = true;
    }
    std::thread([attempt = attempt_, lookup = lookup_, address] {
        const int token = NetworkCommApi::Prepare(lookup, address);
        std::lock_guard lock(attempt->Mutex);
        attempt->Running = false;
        attempt->Answered = token >= 0;
        // The probe let go while this thread ran, so nobody will take the prepared connection; the
        // thread drops it by its token.
        if (attempt->Forgotten && token >= 0) {
            NetworkCommApi::DropPrepared(address, token);
        }
    }).detach();
    return false;
}

void ServerProbe::Reset() {
    {
        std::lock_guard lock(attempt_->Mutex);
        attempt_->Forgotten = true;
    }
    if (asked_) {
        NetworkCommApi::DropPrepared(*asked_);
    }
    attempt_ = std::make_shared<Attempt>();
}
