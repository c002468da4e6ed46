#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "transfer/TransferEngine.h"

// Two engines joined by a simulated line and clock: each one's output is fed
// to the other at once, and when neither has anything to say the clock jumps
// to the earlier NextTick. Ends when both have ended, when neither awaits
// anything, or after maxSteps exchanges (a hang shows as a step count).
struct TransferLink {
    // Whether the index-th message from the sender side (fromSender) or the
    // receiver side is lost on the line. Nothing is lost by default.
    std::function<bool(bool fromSender, size_t index)> lose;
    // Messages are delivered in pieces of at most this many bytes.
    size_t piece = SIZE_MAX;
    size_t maxSteps = 10'000'000;

    // Returns the number of steps taken.
    size_t Run(TransferEngine& sender, TransferEngine& receiver);
    int64_t now = 0;
};
