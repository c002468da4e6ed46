/*
 * Run alternates two kinds of step. Every step moves each engine's pending output to the other,
 * and only a step in which neither side had output advances the clock and ticks both engines.
 */
#include "support/TransferLink.h"

#include <algorithm>
#include <string>

namespace {

void Deliver(TransferEngine& to, const std::string& bytes, size_t piece, int64_t now) {
    for (size_t i = 0; i < bytes.size(); i += piece) {
        // Splits the bytes into Feed calls of at most piece bytes; for example, 10 bytes with
        // piece 4 arrive as 4, 4 and 2.
        const size_t length = std::min(piece, bytes.size() - i);
        to.Feed({reinterpret_cast<const uint8_t*>(bytes.data()) + i, length}, now);
    }
}

bool Running(const TransferEngine& engine) {
    return engine.State() == TransferState::Running;
}

}  // namespace

size_t TransferLink::Run(TransferEngine& sender, TransferEngine& receiver) {
    receiver.Start(now);
    sender.Start(now);
    size_t fromSender = 0;
    size_t fromReceiver = 0;
    size_t steps = 0;
    for (; steps < maxSteps; ++steps) {
        const std::string down = sender.TakeOutput();
        const std::string up = receiver.TakeOutput();
        if (!down.empty() && !(lose && lose(true, fromSender++))) {
            Deliver(receiver, down, piece, now);
        }
        if (!up.empty() && !(lose && lose(false, fromReceiver++))) {
            Deliver(sender, up, piece, now);
        }
        if (!down.empty() || !up.empty()) {
            continue;
        }
        if (!Running(sender) && !Running(receiver)) {
            break;
        }
        const int64_t next = std::min(sender.NextTick(), receiver.NextTick());
        // INT64_MAX from both engines means neither waits for any time, so a quiet line would stay
        // quiet for good.
        if (next == INT64_MAX) {
            break;
        }
        now = std::max(now, next);
        sender.Tick(now);
        receiver.Tick(now);
    }
    return steps;
}
