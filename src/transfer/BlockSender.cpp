/*
 * Runs a send. Feed hands each byte to Answer, which handles ACK and NAK for the block in flight
 * and gathers requests to begin into FPendingStart. Begin then acts once on the last request of
 * the run. Acked counts progress and either continues through GoOn or first enters Settle; Tick
 * ends Settle with Settled. Transmit rebuilds the outgoing frame from FSent, so a resend repeats
 * the block in flight. FillAhead keeps up to kLong file bytes read ahead in FAhead.
 */
#include "transfer/BlockSender.h"

#include <algorithm>
#include <cctype>

#include "transfer/XmodemBlock.h"
#include "transfer/YmodemHeader.h"

using namespace xmodem;

namespace {

// The least quiet that settles the line after a block sent more than once.
constexpr int64_t kQuiet = 1000;

}  // namespace

// FLimits is inherited from TransferEngine, so it is assigned in the body.
BlockSender::BlockSender(BlockProtocol protocol, TransferSource& source, TransferLimits limits)
    : FProtocol(protocol), FSource(source) {
    FLimits = limits;
}

// XMODEM takes its one file now, so a missing file fails before anything is sent. YMODEM takes
// files only when the receiver asks for a block 0.
void BlockSender::Start(int64_t now) {
    FStartDeadline = now + FLimits.startWait;
    FDeadline = FStartDeadline;
    if (FProtocol == BlockProtocol::Ymodem) {
        FPhase = Phase::WaitHeaderStart;
    } else {
        TransferFile file;
        if (!FSource.NextFile(file)) {
            Fail("There is no file to send", false);
            return;
        }
        FProgress.fileName = file.name;
        FProgress.bytesTotal = static_cast<int64_t>(file.size);
        FPhase = Phase::WaitDataStart;
    }
    Event("Waiting for the receiver");
}

// FPendingStart is cleared on each call, so a run of requests in one batch of bytes starts or
// resends a block once. Begin runs after the loop.
void BlockSender::Feed(std::span<const uint8_t> bytes, int64_t now) {
    FPendingStart = 0;
    for (const uint8_t byte : bytes) {
        if (State() != TransferState::Running) {
            return;
        }
        Answer(byte, now);
    }
    if (FPendingStart != 0 && State() == TransferState::Running) {
        Begin(now);
    }
}

void BlockSender::Answer(uint8_t byte, int64_t now) {
    if (CountCancel(byte)) {
        return;
    }
    // In Settle every byte extends the quiet time, capped by FSettleEnd, and only the last request
    // is kept.
    if (FPhase == Phase::Settle) {
        if (byte == CRC || byte == NAK) {
            FSettleRequest = byte;
        }
        FDeadline = std::min(now + SettleTime(), FSettleEnd);
        return;
    }
    const bool request = byte == CRC || byte == NAK;
    // Requests count while waiting to start, or while the first block after a start is still
    // unanswered.
    if (request && (FPhase != Phase::WaitAck || FFirstOfPhase)) {
        FPendingStart = byte;  // acted on once, at the end of the run
        return;
    }
    if (FPhase != Phase::WaitAck) {
        return;
    }
    if (byte == ACK) {
        FPendingStart = 0;  // requests before it were for the block it answers
        Acked(now);
    } else if (byte == NAK && FResentByTime) {
        FResentByTime = false;
        // The receiver's own time limit ran out with ours: its NAK crossed
        // the block we resent. Answering it too would bring two ACKs, and
        // the second would pass for the next block's.
        Event("NAK crossed the resent " + BlockName());
    } else if (byte == NAK) {
        // The receiver refused a copy, or never saw it: that one will not be
        // ACKed (the first EOT's NAK is the usual case).
        FCopies = std::max(FCopies - 1, 0);
        Resend("NAK on " + BlockName() + ", resent", "the receiver answered NAK", true, now);
    }
}

// A 'C' request selects CRC; a NAK selects the checksum.
void BlockSender::Begin(int64_t now) {
    const bool crc = FPendingStart == CRC;
    FPendingStart = 0;
    if (FPhase == Phase::WaitAck) {
        // Asked to begin again: our first block was lost, or the request
        // crossed it. Before anything is ACKed this is the start's business.
        const bool changed = crc != FCrc && FSent != Sent::Eot;
        FCrc = crc;
        // Before any ACK and before the start deadline, repeated requests cost no retries, so a
        // receiver that queues many cannot use them up.
        const bool counted = FAnyAck || now >= FStartDeadline;
        Resend(
            std::string(changed ? (crc ? "Receiver asks for CRC-16" : "Receiver asks for checksum")
                                : "Receiver asks again") +
                ", " + BlockName() + " resent",
            "the receiver did not accept it", counted, now);
        return;
    }
    FCrc = crc;
    FFirstOfPhase = true;
    if (FPhase == Phase::WaitHeaderStart) {
        SendHeader(now);
    } else {
        SendNext(now);
    }
}

void BlockSender::Acked(int64_t now) {
    FTries = 0;
    FResentByTime = false;
    FAnyAck = true;
    FFirstOfPhase = false;
    if (FSent == Sent::Data) {
        // FFrameData is used so a short last block counts its real file bytes, not its padding.
        FAhead.erase(FAhead.begin(), FAhead.begin() + static_cast<ptrdiff_t>(FFrameData));
        FProgress.bytesDone += FFrameData;
    } else if (FSent == Sent::Eot) {
        ++FProgress.files;
    }
    const bool last =
        FSent == Sent::End || (FSent == Sent::Eot && FProtocol != BlockProtocol::Ymodem);
    // The final ACK of a transfer needs no settle, since nothing follows it. The settle lasts at
    // most half the block time.
    if (FCopies > 1 && !last) {
        std::string name = BlockName();
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        Event(name + " acknowledged after a resend, waiting for the line to settle");
        FPhase = Phase::Settle;
        FSettleRequest = 0;
        FSettleEnd = now + FLimits.blockTime / 2;
        FDeadline = std::min(now + SettleTime(), FSettleEnd);
        return;
    }
    // The round trip is measured only for a block sent once; with several copies, the ACK could
    // answer any of them.
    if (FCopies == 1) {
        FRoundTrip = std::max(FRoundTrip, now - FSentAt);
    }
    GoOn(now);
}

void BlockSender::GoOn(int64_t now) {
    switch (FSent) {
        case Sent::Header:
            FPhase = Phase::WaitDataStart;
            FDeadline = now + FLimits.blockTime;
            Event("Block 0 acknowledged");
            break;
        case Sent::Data:
            SendNext(now);
            break;
        case Sent::Eot:
            Event("EOT acknowledged");
            if (FProtocol == BlockProtocol::Ymodem) {
                FPhase = Phase::WaitHeaderStart;
                FDeadline = now + FLimits.blockTime;
            } else {
                Succeed();
            }
            break;
        case Sent::End:
            Event("Batch ended");
            Succeed();
            break;
    }
}

void BlockSender::Settled(int64_t now) {
    GoOn(now);
    // After block 0 or a file's EOT the receiver's ACK came with its request
    // for what follows, which the other copies' answers repeat: one begins it.
    if (FPhase != Phase::WaitAck && FSettleRequest != 0 && State() == TransferState::Running) {
        FPendingStart = FSettleRequest;
        Begin(now);
    }
}

void BlockSender::Resend(const std::string& why, const std::string& failure, bool counted,
                         int64_t now) {
    if (counted) {
        ++FProgress.retries;
        if (++FTries > FLimits.retries) {
            Fail("Gave up on " + BlockName() + " after " + std::to_string(FLimits.retries) +
                     " retries: " + failure,
                 true);
            return;
        }
    }
    Event(why);
    Transmit(now);
}

// With no further file, FHeader is cleared and sent as the empty block 0 that ends the batch.
// fileName is set before HeaderFor is checked so the failure names the file.
void BlockSender::SendHeader(int64_t now) {
    TransferFile file;
    if (!FSource.NextFile(file)) {
        FSent = Sent::End;
        FHeader.clear();
        FCopies = 0;
        Transmit(now);
        return;
    }
    const std::optional<std::string> header = ymodem::HeaderFor(file);
    FProgress.fileName = file.name;
    if (!header) {
        Fail("The name of " + file.name + " is too long to send", true);
        return;
    }
    FProgress.bytesTotal = static_cast<int64_t>(file.size);
    FProgress.bytesDone = 0;
    FProgress.block = 0;
    FAhead.clear();
    FEnd = false;
    FHeader = *header;
    FSent = Sent::Header;
    FCopies = 0;
    Transmit(now);
}

void BlockSender::SendNext(int64_t now) {
    if (!FillAhead()) {
        return;
    }
    if (FAhead.empty()) {
        FSent = Sent::Eot;
    } else {
        FSent = Sent::Data;
        ++FProgress.block;
    }
    FCopies = 0;
    Transmit(now);
}

void BlockSender::Transmit(int64_t now) {
    switch (FSent) {
        case Sent::Eot:
            Send(EOT);
            break;
        case Sent::Header:
        case Sent::End: {
            // Header text longer than kShort goes in a long block; the rest is filled with zero
            // bytes.
            const size_t size = FHeader.size() > kShort ? kLong : kShort;
            std::string payload = FHeader;
            payload.resize(size, '\0');
            AppendBlock(0, {reinterpret_cast<const uint8_t*>(payload.data()), size}, size, FCrc,
                        FOutput);
            break;
        }
        case Sent::Data: {
            // Long blocks need a protocol other than plain XMODEM, CRC mode and at least kLong
            // bytes ahead. With 1500 bytes of file left, one long block goes, then 476 bytes in
            // short blocks.
            const bool long1K =
                FProtocol != BlockProtocol::Xmodem && FCrc && FAhead.size() >= kLong;
            const size_t size = long1K ? kLong : kShort;
            FFrameData = std::min(size, FAhead.size());
            AppendBlock(static_cast<uint8_t>(FProgress.block), {FAhead.data(), FFrameData}, size,
                        FCrc, FOutput);
            break;
        }
    }
    // Every copy is counted, and FSentAt holds the latest, for the settle and round-trip logic in
    // Acked.
    ++FCopies;
    FSentAt = now;
    FPhase = Phase::WaitAck;
    FDeadline = now + FLimits.blockTime;
}

// Reads until kLong bytes are buffered or a read returns 0. A read claiming more than was asked
// fails like a read error. The failure message counts the bytes already ACKed plus those buffered.
bool BlockSender::FillAhead() {
    while (!FEnd && FAhead.size() < kLong) {
        const size_t had = FAhead.size();
        FAhead.resize(kLong);
        const std::optional<size_t> got = FSource.Read({FAhead.data() + had, kLong - had});
        if (!got || *got > kLong - had) {
            FAhead.resize(had);
            Fail("Could not read " + FProgress.fileName + " after " +
                     std::to_string(FProgress.bytesDone + had) + " bytes",
                 true);
            return false;
        }
        FAhead.resize(had + *got);
        FEnd = *got == 0;
    }
    return true;
}

void BlockSender::Tick(int64_t now) {
    if (State() != TransferState::Running || now < FDeadline) {
        return;
    }
    if (FPhase == Phase::Settle) {
        Settled(now);
        return;
    }
    if (FPhase == Phase::WaitAck) {
        Resend("No answer to " + BlockName() + ", resent",
               "no answer within " + std::to_string(FLimits.blockTime / 1000) + " s", true, now);
        // Marks the copy just sent as a timed resend, for the crossed-NAK check in Answer.
        FResentByTime = true;
        return;
    }
    // Waiting for a request without any ACK yet can only be the first wait, whose deadline is the
    // start deadline.
    if (!FAnyAck) {
        Fail("The receiver did not begin within " + std::to_string(FLimits.startWait / 1000) + " s",
             true);
        return;
    }
    // Between files, or between block 0 and the data: the request was lost.
    ++FProgress.retries;
    if (++FTries > FLimits.retries) {
        Fail("The receiver stopped asking after " + BlockName(), true);
        return;
    }
    Event("Waiting for the receiver's request");
    FDeadline = now + FLimits.blockTime;
}

// With kQuiet 1000 and a block time of 10000, a round trip of 400 gives 1000 and one of 7000 gives
// 5000.
int64_t BlockSender::SettleTime() const {
    // At most half the block time: the receiver's own time limit runs from
    // its last answer, and a settle that long would make it ask again.
    return std::min(std::max(kQuiet, FRoundTrip), FLimits.blockTime / 2);
}

std::string BlockSender::BlockName() const {
    switch (FSent) {
        case Sent::Header:
            return "block 0 (" + FProgress.fileName + ")";
        case Sent::End:
            return "the batch's last block 0";
        case Sent::Eot:
            return "EOT";
        case Sent::Data:
            break;
    }
    return "block " + std::to_string(FProgress.block);
}
