#include "app/ReceiveQueue.h"

#include <chrono>
#include <thread>
#include <utility>

#include "app/Application.h"

namespace {

// How long the reader sleeps between looks at a full queue.
constexpr std::chrono::milliseconds kRoomPause{1};

}  // namespace

ReceiveQueue::ReceiveQueue(Handler handle) : handle_(std::move(handle)) {}

bool ReceiveQueue::AwaitRoom(const std::function<bool()>& stillWanted) const {
    while (pending_.load() > limit_) {
        if (!stillWanted()) {
            return false;
        }
        std::this_thread::sleep_for(kRoomPause);
    }
    return true;
}

void ReceiveQueue::Post(std::vector<uint8_t> bytes, uint16_t size) {
    if (bytes.empty()) {
        return;
    }
    pending_ += bytes.size();
    bool post = false;
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back({std::move(bytes), size});
        post = !posted_;
        posted_ = true;
    }
    if (post) {
        Application::Post([this, alive = std::weak_ptr<char>(alive_)] {
            if (alive.lock()) {
                Take();
            }
        });
    }
}

void ReceiveQueue::Take() {
    size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        posted_ = false;
        count = blocks_.size();
    }
    // One block at a time off the queue: an error box shown while a block is
    // handled runs the event loop, and a call made there carries on with the
    // blocks after it, so the order holds.
    for (; count > 0; --count) {
        Block block;
        {
            std::lock_guard lock(mutex_);
            if (blocks_.empty()) {
                return;
            }
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        pending_ -= block.Bytes.size();
        handle_(block.Bytes, block.Size);
    }
}
