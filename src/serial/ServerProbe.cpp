#include "serial/ServerProbe.h"

#include <mutex>
#include <thread>

#include "serial/NetworkCommApi.h"

struct ServerProbe::Attempt {
    std::mutex mutex;
    bool running = false;
    bool answered = false;
};

ServerProbe::ServerProbe(HostLookup lookup)
    : lookup_(std::move(lookup)), attempt_(std::make_shared<Attempt>()) {}

bool ServerProbe::Answered(const NetworkAddress& address) {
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
        const bool answers = NetworkCommApi::Answers(lookup, address);
        std::lock_guard lock(attempt->mutex);
        attempt->running = false;
        attempt->answered = answers;
    }).detach();
    return false;
}

void ServerProbe::Reset() {
    attempt_ = std::make_shared<Attempt>();
}
