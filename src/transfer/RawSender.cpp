/*
 * Streams one file, with optional pacing. Start and each due Tick call Pump, which refills FBuffer
 * through Fill and moves units into the output with SendUnit. FDeadline is the only timing state:
 * a paced unit pushes it out by that unit's delay, and unpaced output leaves it at now. Feed
 * ignores received bytes and only gives the pump a turn.
 */
#include "transfer/RawSender.h"

#include <algorithm>

namespace {

constexpr size_t kChunk = 4096;
constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';

}  // namespace

RawSender::RawSender(TransferSource& source, RawPacing pacing) : FSource(source), FPacing(pacing) {}

void RawSender::Start(int64_t now) {
    TransferFile file;
    if (!FSource.NextFile(file)) {
        Fail("There is no file to send", false);
        return;
    }
    FProgress.fileName = file.name;
    FProgress.bytesTotal = static_cast<int64_t>(file.size);
    FDeadline = now;
    Pump(now);
}

// Returns 0: no received byte is consumed.
size_t RawSender::Feed(std::span<const uint8_t>, int64_t now) {
    Tick(now);
    return 0;
}

void RawSender::Tick(int64_t now) {
    if (State() == TransferState::Running && now >= FDeadline) {
        Pump(now);
    }
}

void RawSender::Cancel() {
    Fail("Cancelled", false);
}

void RawSender::Pump(int64_t now) {
    const bool paced = FPacing.charDelay > 0 || FPacing.lineDelay > 0;
    // Unpaced output is appended until it holds kChunk bytes; paced output stops after one unit.
    while (FOutput.size() < kChunk) {
        if (!Fill()) {
            return;
        }
        // Reaching the end of the buffer here means the file was read to its end and fully sent.
        if (FPos == FBuffer.size()) {
            FProgress.files = 1;
            Event("Sent " + FProgress.fileName);
            Succeed();
            return;
        }
        const int64_t delay = SendUnit();
        if (paced) {
            FDeadline = now + delay;
            return;
        }
    }
    FDeadline = now;  // more as soon as this was taken
}

// A CR needs the byte after it in the buffer to tell whether it forms CR LF.
size_t RawSender::Needed() const {
    return FPos < FBuffer.size() && FBuffer[FPos] == kCr ? 2 : 1;
}

// Drops the sent bytes before reading, so the buffer stays within kChunk. Reading stops once the
// next unit is complete or a read returns 0.
bool RawSender::Fill() {
    if (FBuffer.size() - FPos >= Needed() || FEnd) {
        return true;
    }
    FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<ptrdiff_t>(FPos));
    FPos = 0;
    while (!FEnd && FBuffer.size() < Needed()) {
        const size_t had = FBuffer.size();
        FBuffer.resize(kChunk);
        const std::optional<size_t> got = FSource.Read({FBuffer.data() + had, kChunk - had});
        if (!got || *got > kChunk - had) {
            FBuffer.resize(had);
            Fail("Could not read " + FProgress.fileName + " after " +
                     std::to_string(FProgress.bytesDone) + " bytes",
                 false);
            return false;
        }
        FBuffer.resize(had + *got);
        FEnd = *got == 0;
    }
    return true;
}

int64_t RawSender::SendUnit() {
    const uint8_t byte = FBuffer[FPos];
    size_t length = 1;
    // A CR at the very end of the file is sent alone.
    if (byte == kCr && FPos + 1 < FBuffer.size() && FBuffer[FPos + 1] == kLf) {
        length = 2;
    }
    const bool lineEnd = byte == kCr || byte == kLf;
    if (!lineEnd || FPacing.lineEnd == LineEnd::AsIs) {
        FOutput.append(FBuffer.begin() + static_cast<ptrdiff_t>(FPos),
                       FBuffer.begin() + static_cast<ptrdiff_t>(FPos + length));
    } else {
        FOutput += FPacing.lineEnd == LineEnd::Cr   ? "\r"
                   : FPacing.lineEnd == LineEnd::Lf ? "\n"
                                                    : "\r\n";
    }
    FPos += length;
    // bytesDone counts file bytes, not the translated output.
    FProgress.bytesDone += length;
    // A line end waits the longer delay: charDelay 5 with lineDelay 100 gives 100.
    return lineEnd ? std::max(FPacing.charDelay, FPacing.lineDelay) : FPacing.charDelay;
}
