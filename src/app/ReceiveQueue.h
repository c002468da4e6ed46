#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// Blocks of bytes read on one thread (the port's watcher) and handled on the
// user-interface thread, whole and in the order they were posted.
//
// A flood wakes the user-interface thread once per turn of its event loop,
// not once per block: a post schedules one call there unless one is waiting,
// and that call takes only the blocks queued when it starts (later ones post
// a call of their own), so painting and clicks still get their turn.
//
// Back-pressure: the reading thread asks AwaitRoom before it reads; while
// more than Limit bytes wait here it sleeps, so a device faster than the
// window waits in the driver's queue instead of in memory. Calls posted
// after the queue is destroyed do nothing.
class ReceiveQueue {
  public:
    // Handles one block on the user-interface thread. Size is what the
    // notification announced (the block may be shorter). It may throw: the
    // exception passes to the event loop's handler and the blocks after it
    // wait for the next call.
    using Handler = std::function<void(std::span<const uint8_t> block, uint16_t size)>;

    explicit ReceiveQueue(Handler handle);
    ReceiveQueue(const ReceiveQueue&) = delete;
    ReceiveQueue& operator=(const ReceiveQueue&) = delete;

    // Any thread. Returns true once fewer than Limit bytes wait, false as
    // soon as stillWanted() turns false while waiting (the port is closing).
    bool AwaitRoom(const std::function<bool()>& stillWanted) const;
    // Any thread. Queues a block (an empty one is dropped).
    void Post(std::vector<uint8_t> bytes, uint16_t size);

    // Bytes posted and not yet handled.
    size_t Pending() const { return pending_.load(); }
    // How many may wait before AwaitRoom holds the reader; set it before the
    // reader starts.
    size_t Limit() const { return limit_; }
    void SetLimit(size_t limit) { limit_ = limit; }

  private:
    struct Block {
        std::vector<uint8_t> Bytes;
        uint16_t Size = 0;
    };
    void Take();

    Handler handle_;
    std::atomic<size_t> pending_{0};
    size_t limit_ = size_t{1} << 20;
    std::mutex mutex_;          // guards the two below
    std::deque<Block> blocks_;  // posted, not yet taken
    bool posted_ = false;       // a call to Take waits on the user-interface thread
    const std::shared_ptr<char> alive_ = std::make_shared<char>();
};
