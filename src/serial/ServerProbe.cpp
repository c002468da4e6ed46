#include "serial/ServerProbe.h"

#include <mutex>
#include <thread>

#include "serial/NetworkCommApi.h"

struct ServerProbe::Attempt {
    std::mutex mutex;
    bool running = false;
    bool answered = false;
    bool forgotten = false;  // Reset or the destructor let go of it
};

ServerProbe::ServerProbe(HostLookup lookup)
    : lookup_(std::move(lookup)), attempt_(std::make_shared<Attempt>()) {}

ServerProbe::~ServerProbe() {
    Reset();
}

bool ServerProbe::Answered(const NetworkAddress& address) {
    asked_ = address;
    {
        std::lock_guard lock(attempt_->mutex);
        if (attempt_->running) {
            return false;
        }
        if (attempt_->answered) {
            attempt_->answered = false;
            return true;
        }
        attempt_->running = true;
    }
    std::thread([attempt = attempt_, lookup = lookup_, address] {
        const int token = NetworkCommApi::Prepare(lookup, address);
        std::lock_guard lock(attempt->mutex);
        attempt->running = false;
        attempt->answered = token >= 0;
        if (attempt->forgotten && token >= 0) {
            NetworkCommApi::DropPrepared(address, token);
        }
    }).detach();
    return false;
}

void ServerProbe::Reset() {
    {
        std::lock_guard lock(attempt_->mutex);
        attempt_->forgotten = true;
    }
    if (asked_) {
        NetworkCommApi::DropPrepared(*asked_);
    }
    attempt_ = std::make_shared<Attempt>();
}
