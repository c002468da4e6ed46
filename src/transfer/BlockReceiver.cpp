/*
 * Runs a receive as a byte-at-a-time state machine. Feed hands each byte to Take. Take either
 * collects a frame (InFrame), waits out the noise after a bad frame (Purging), or, while Waiting,
 * reacts to a frame start, EOT or cancel byte. FrameDone checks a complete frame and routes it to
 * Header for a YMODEM block 0 or to Data for file contents. EndOfFile finishes the file through
 * the sink and, for YMODEM, asks for the next block 0. Tick runs once FDeadline has passed and
 * either repeats the request to begin or calls Retry.
 */
#include "transfer/BlockReceiver.h"

#include <algorithm>

#include "transfer/ReceivedName.h"
#include "transfer/XmodemBlock.h"
#include "transfer/YmodemHeader.h"

using namespace xmodem;

namespace {

// A block stopped mid-way, or the rest of a bad one, is over once the line
// has been quiet this long.
constexpr int64_t kQuiet = 1000;
constexpr int kCrcAsks = 3;

}  // namespace

// FLimits is inherited from TransferEngine, so it is assigned in the body. Reserving kMaxFrame
// keeps FFrame from reallocating as bytes arrive.
BlockReceiver::BlockReceiver(Options options, TransferSink& sink, TransferLimits limits)
    : FOptions(std::move(options)), FSink(sink) {
    FLimits = limits;
    FFrame.reserve(kMaxFrame);
}

// XMODEM creates the caller's file at once, so a failed create ends the transfer before anything
// is sent. YMODEM waits until block 0 names the file, and expects number 0 first.
void BlockReceiver::Start(int64_t now) {
    FStartDeadline = now + FLimits.startWait;
    if (FOptions.ymodem) {
        FWantHeader = true;
        FExpect = 0;
    } else {
        FProgress.fileName = FOptions.xmodemName;
        if (!FSink.Create(FOptions.xmodemName)) {
            Fail("Could not create " + FOptions.xmodemName, false);
            return;
        }
        FOpen = true;
    }
    Event("Asking the sender to begin");
    Ask(CRC, now);
}

// While nothing has arrived, a request waits one startTry but never past the start deadline:
// startTry 3000 at now 9000 with FStartDeadline 10000 gives 10000. Once blocks flow, it waits the
// full block time. FAsks feeds the checksum fallback in Tick.
void BlockReceiver::Ask(uint8_t byte, int64_t now) {
    Send(byte);
    ++FAsks;
    FPhase = Phase::Waiting;
    FDeadline =
        FAsking ? std::min(now + FLimits.startTry, FStartDeadline) : now + FLimits.blockTime;
}

// Returns the count of bytes taken. It stops at the first byte after the transfer leaves Running,
// leaving that byte and the rest unconsumed.
size_t BlockReceiver::Feed(std::span<const uint8_t> bytes, int64_t now) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (State() != TransferState::Running) {
            return i;
        }
        Take(bytes[i], now);
    }
    return bytes.size();
}

// Bytes inside a frame are stored without being looked at, so data bytes equal to EOT or CAN
// cannot end it. Each one restarts a quiet timer, capped at the block time.
void BlockReceiver::Take(uint8_t byte, int64_t now) {
    if (FPhase == Phase::InFrame) {
        FFrame.push_back(byte);
        FDeadline = now + std::min(kQuiet, FLimits.blockTime);
        if (FFrame.size() == FFrameSize) {
            FrameDone(now);
        }
        return;
    }
    if (FPhase == Phase::Purging) {
        // A line that never goes quiet still gets its NAK within the block time.
        FDeadline = std::min(now + kQuiet, FPurgeEnd);
        return;
    }
    // Cancel bytes are counted only between frames, so a CAN value inside block data is stored,
    // not counted.
    if (CountCancel(byte)) {
        return;
    }
    if (byte == SOH || byte == STX) {
        FPhase = Phase::InFrame;
        FFrame.assign(1, byte);
        // The size is the start byte, the number and its complement (3), then the payload, then a
        // 2-byte CRC or a 1-byte checksum. STX in CRC mode gives 3 + kLong + 2.
        FFrameSize = 3 + (byte == STX ? kLong : kShort) + (FCrc ? 2 : 1);
        FDeadline = now + std::min(kQuiet, FLimits.blockTime);
    } else if (byte == EOT) {
        if (FWantHeader) {
            // Our ACK of the last EOT was lost; the sender repeats it.
            if (FProgress.files > 0) {
                Send(ACK);
            }
            return;
        }
        // An EOT shows the sender has begun, so start-request timing stops.
        FAsking = false;
        if (!FEotSeen) {
            FEotSeen = true;
            Event("EOT, answered NAK to confirm");
            Send(NAK);
            FDeadline = now + FLimits.blockTime;
        } else {
            EndOfFile(now);
        }
    }
}

// The payload follows the three leading bytes, and the check bytes follow the payload. The CRC is
// read high byte first. The number and its complement must sum to 0xFF modulo 256, e.g. 0x03 +
// 0xFC.
void BlockReceiver::FrameDone(int64_t now) {
    FPhase = Phase::Waiting;
    const size_t size = FFrameSize - 3 - (FCrc ? 2 : 1);
    const std::span<const uint8_t> payload(FFrame.data() + 3, size);
    const uint8_t* check = FFrame.data() + 3 + size;
    const bool numberOk = static_cast<uint8_t>(FFrame[1] + FFrame[2]) == 0xFF;
    const bool checkOk =
        FCrc ? Crc16(payload) == ((check[0] << 8) | check[1]) : Checksum(payload) == check[0];
    if (!numberOk || !checkOk) {
        // Wait for the line to go quiet: what follows may be the bad block's
        // own bytes.
        Event("Bad " + BlockName() + ", waiting to NAK");
        FPhase = Phase::Purging;
        // FPurgeEnd bounds the purge: noise keeps pushing FDeadline out by kQuiet, but never past
        // one block time after the bad frame.
        FPurgeEnd = now + FLimits.blockTime;
        FDeadline = std::min(now + kQuiet, FPurgeEnd);
        return;
    }
    // A good frame ends the start phase and clears any half-confirmed EOT. A stray EOT followed by
    // a data block therefore needs two new EOTs to end the file.
    FAsking = false;
    FEotSeen = false;
    const uint8_t number = FFrame[1];
    // Wire numbers wrap at 256 but FExpect does not, so only its low byte is compared: FExpect 256
    // expects wire number 0.
    const uint8_t expected = static_cast<uint8_t>(FExpect);
    if (FWantHeader) {
        if (number != 0) {
            Fail("Expected block 0 (the file's name), received block " + std::to_string(number),
                 true);
            return;
        }
        Header(payload, now);
        return;
    }
    if (number == expected) {
        Data(payload);
        // Data fails the transfer on a sink write error; no ACK goes out then and progress is left
        // as it was.
        if (State() != TransferState::Running) {
            return;
        }
        FProgress.block = FExpect;
        ++FExpect;
        FTries = 0;
        FFirstOfFile = false;
        Send(ACK);
        FDeadline = now + FLimits.blockTime;
    } else if (number == static_cast<uint8_t>(expected - 1)) {
        // A resend after our ACK was lost; a repeated block 0 wants the
        // request for data again too. Each counts as a try of the next
        // block, so a sender that never hears our ACKs cannot go on forever.
        ++FProgress.retries;
        if (++FTries > FLimits.retries) {
            Fail("Gave up on " + BlockName() + " after " + std::to_string(FLimits.retries) +
                     " retries: the sender repeats block " + std::to_string(FExpect - 1),
                 true);
            return;
        }
        Event("Block " + std::to_string(FExpect - 1) + " again, acknowledged");
        Send(ACK);
        // FExpect 1 means the repeat was block 0, so the 'C' that requested block 1 after it is
        // sent again too.
        if (FOptions.ymodem && FExpect == 1) {
            Send(CRC);
        }
        FDeadline = now + FLimits.blockTime;
    } else {
        Fail("Block out of sequence: expected block " + std::to_string(FExpect) + ", received " +
                 std::to_string(number),
             true);
    }
}

// No header from ReadHeader marks the empty block 0 that ends the batch, which is ACKed before
// success. A real header's name goes through SafeName and FreeName, so an existing file is not
// reused. After the ACK, block 1 is requested with 'C', and FFirstOfFile makes Retry repeat that
// request rather than NAK.
void BlockReceiver::Header(std::span<const uint8_t> payload, int64_t now) {
    const std::optional<ymodem::Header> header = ymodem::ReadHeader(payload);
    if (!header) {
        Send(ACK);
        Event("Batch ended");
        Succeed();
        return;
    }
    const std::optional<std::string> name = FreeName(SafeName(header->name), FSink);
    if (!name) {
        Fail("No free name to store " + SafeName(header->name) + " under", true);
        return;
    }
    FProgress.fileName = *name;
    if (!FSink.Create(*name)) {
        Fail("Could not create " + *name, true);
        return;
    }
    FOpen = true;
    FSize = header->size;
    FMtime = header->mtime;
    FProgress.bytesDone = 0;
    // A bytesTotal of -1 marks an unknown total when the header has no size.
    FProgress.bytesTotal = FSize ? static_cast<int64_t>(*FSize) : -1;
    FProgress.block = 0;
    FWantHeader = false;
    FFirstOfFile = true;
    FExpect = 1;
    FTries = 0;
    Event("Receiving " + *name);
    Send(ACK);
    Ask(CRC, now);
}

// With a known size, the payload is cut to the bytes still owed. A size of 300 with 256 done keeps
// 44 of a 128-byte block, and any later block writes nothing. Without a size, the previously held
// block is written and this one is held, so only the last block can lose its padding at EOT.
void BlockReceiver::Data(std::span<const uint8_t> payload) {
    if (FSize) {
        const uint64_t left = *FSize - FProgress.bytesDone;
        payload = payload.first(static_cast<size_t>(std::min<uint64_t>(left, payload.size())));
        if (!Write(payload)) {
            return;
        }
    } else {
        // The padding can only be known at the end: hold the latest block.
        if (!Flush(false)) {
            return;
        }
        FPending.assign(payload.begin(), payload.end());
    }
    FProgress.bytesDone += payload.size();
}

// An empty write succeeds without calling the sink, so a block trimmed to nothing passes.
bool BlockReceiver::Write(std::span<const uint8_t> bytes) {
    if (bytes.empty() || FSink.Write(bytes)) {
        return true;
    }
    Fail("Could not write " + FProgress.fileName + " at block " + std::to_string(FExpect), true);
    return false;
}

// Trailing SUBs are dropped only on the last flush with stripSub. bytesDone is lowered by the
// count removed: a 128-byte block ending in 28 SUBs lowers it by 28. FPending is cleared even when
// the write fails.
bool BlockReceiver::Flush(bool last) {
    std::span<const uint8_t> bytes(FPending);
    if (last && FOptions.stripSub) {
        while (!bytes.empty() && bytes.back() == SUB) {
            bytes = bytes.first(bytes.size() - 1);
        }
        FProgress.bytesDone -= FPending.size() - bytes.size();
    }
    const bool written = Write(bytes);
    FPending.clear();
    return written;
}

// Runs on the confirming EOT. A file short of its announced size fails. The modification time is
// passed only for YMODEM. The ACK goes out only after Finish succeeds.
void BlockReceiver::EndOfFile(int64_t now) {
    if (!Flush(true)) {
        return;
    }
    if (FSize && FProgress.bytesDone < *FSize) {
        Fail(FProgress.fileName + " ended at " + std::to_string(FProgress.bytesDone) + " of " +
                 std::to_string(*FSize) + " bytes",
             true);
        return;
    }
    if (!FSink.Finish(FOptions.ymodem ? FMtime : std::nullopt)) {
        Fail("Could not complete " + FProgress.fileName, true);
        return;
    }
    FOpen = false;
    ++FProgress.files;
    Send(ACK);
    Event("Received " + FProgress.fileName);
    FEotSeen = false;
    if (!FOptions.ymodem) {
        Succeed();
        return;
    }
    FWantHeader = true;
    FExpect = 0;
    FTries = 0;
    Ask(CRC, now);
}

void BlockReceiver::Tick(int64_t now) {
    if (State() != TransferState::Running || now < FDeadline) {
        return;
    }
    if (FAsking) {
        if (now >= FStartDeadline) {
            Fail("Nothing came from the sender within " + std::to_string(FLimits.startWait / 1000) +
                     " s",
                 true);
            return;
        }
        // FAsks includes Start's request. Three 'C' requests go unanswered (FAsks reaches 3), and
        // the request on the next timeout is the checksum one.
        if (!FOptions.ymodem && FCrc && FAsks >= kCrcAsks) {
            FCrc = false;
            Event("No answer to 'C', asking for checksum blocks");
        }
        Ask(AskByte(), now);
        return;
    }
    switch (FPhase) {
        case Phase::Waiting:
            Retry("no block within " + std::to_string(FLimits.blockTime / 1000) + " s", now);
            break;
        case Phase::InFrame:
            Retry("the block stopped mid-way", now);
            break;
        case Phase::Purging:
            Retry("bad block", now);
            break;
    }
}

// Each timeout costs one try of the current block, and going past FLimits.retries fails. An
// accepted block or a new header resets the count.
void BlockReceiver::Retry(const std::string& why, int64_t now) {
    ++FProgress.retries;
    if (++FTries > FLimits.retries) {
        Fail("Gave up on " + BlockName() + " after " + std::to_string(FLimits.retries) +
                 " retries: " + why,
             true);
        return;
    }
    // At the start of a file's header or data the sender waits for a request
    // to begin, which in CRC mode is 'C': a NAK would ask for checksums.
    const bool request = FWantHeader || FFirstOfFile;
    Event(BlockName() + ": " + why + ", " + (request ? "asked again" : "NAKed"));
    Ask(request ? AskByte() : NAK, now);
}

// Abandons only a file that was created and not yet finished, so a completed file is kept.
void BlockReceiver::Ended() {
    if (FOpen) {
        FSink.Abandon();
        FOpen = false;
    }
}

std::string BlockReceiver::BlockName() const {
    return FWantHeader ? std::string("block 0") : "block " + std::to_string(FExpect);
}
