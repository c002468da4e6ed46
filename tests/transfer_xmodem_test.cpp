// XMODEM and XMODEM-1K engines, both directions, exchange by exchange with
// the clock given by hand.

#include <gtest/gtest.h>

#include "support/MemoryFiles.h"
#include "support/TransferScript.h"
#include "transfer/BlockReceiver.h"
#include "transfer/BlockSender.h"

using namespace xmodem;

namespace {

// Char form of ACK, for comparing against single bytes of output.
constexpr char kAck = static_cast<char>(ACK);

// Returns the run of CAN bytes at the front of out. If every byte is CAN, find_first_not_of gives
// npos and the whole string is kept. Tests check that its size is at least two, which means a
// cancel was sent.
std::string Cans(const std::string& out) {
    return out.substr(0, out.find_first_not_of(static_cast<char>(CAN)));
}

// Fixture with one file, f.bin, and a sender over it. source is declared before sender, so it is
// constructed first and is already built when the sender's constructor receives it.
struct Sending {
    explicit Sending(std::string data, BlockProtocol protocol = BlockProtocol::Xmodem)
        : source({{"f.bin", std::move(data)}}), sender(protocol, source) {
        // Start(0) fixes the clock origin. The 60000 start wait and the block times checked below
        // are counted from it.
        sender.Start(0);
    }
    MemorySource source;
    BlockSender sender;
};

// ---- sender ----

TEST(XmodemSender, FollowsTheReceiversChoiceOfCheck) {
    const std::string data = Pattern(200);
    // The same exchange runs twice. A C as the start request must give CRC blocks and a NAK must
    // give checksum blocks; crc is passed to Block as its check flag.
    for (const auto& [start, crc] : {std::pair{CRC, true}, std::pair{NAK, false}}) {
        Sending s(data);
        EXPECT_EQ(s.sender.TakeOutput(), "");
        // The 200 bytes go as 128 and then 72. The second block is still 128 on the wire, so Block
        // pads the short tail.
        EXPECT_EQ(Feed(s.sender, Text(start), 10), Block(1, data.substr(0, 128), 128, crc));
        EXPECT_EQ(Feed(s.sender, Text(ACK), 20), Block(2, data.substr(128), 128, crc));
        EXPECT_EQ(Feed(s.sender, Text(ACK), 30), Text(EOT));
        // The ACK of the EOT brings no more output and ends the run as Succeeded.
        EXPECT_EQ(Feed(s.sender, Text(ACK), 40), "");
        EXPECT_EQ(s.sender.State(), TransferState::Succeeded);
        EXPECT_EQ(s.sender.Progress().bytesDone, 200u);
    }
}

TEST(XmodemSender, OneKFallsBackTo128AtTheEndAndInChecksumMode) {
    const std::string data = Pattern(1024 + 200);
    struct Case {
        uint8_t start;
        std::vector<size_t> sizes;  // of the blocks on the wire, in order
    };
    // For 1224 bytes, CRC mode sends one 1K block and then the 200-byte tail as 128 + 72. Checksum
    // mode never uses 1K blocks, so it sends ceil(1224 / 128) = 10 blocks of 128.
    for (const Case& c : {Case{CRC, {1024, 128, 128}},
                          Case{NAK, {128, 128, 128, 128, 128, 128, 128, 128, 128, 128}}}) {
        Sending s(data, BlockProtocol::Xmodem1K);
        std::string out = Feed(s.sender, Text(c.start), 0);
        size_t offset = 0;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            // substr throws when its start is past the end, so the offset is clamped. A chunk
            // shorter than its block size is padded by Block.
            const std::string chunk = data.substr(std::min(offset, data.size()), c.sizes[i]);
            EXPECT_EQ(out, Block(static_cast<uint8_t>(i + 1), chunk, c.sizes[i], c.start == CRC))
                << "block " << i + 1;
            offset += c.sizes[i];
            out = Feed(s.sender, Text(ACK), 0);
        }
        EXPECT_EQ(out, Text(EOT));
    }
}

TEST(XmodemSender, AStormOfRequestsBeforeTheFirstAckIsNoRetry) {
    const std::string data = Pattern(300);
    Sending s(data);
    // Queued while nobody listened: one block for the whole run.
    EXPECT_EQ(Feed(s.sender, Text(NAK, 40), 0), Block(1, data.substr(0, 128), 128, false));
    // More, one by one, than the retries allow: each is answered, none counts.
    for (int i = 0; i < 15; ++i) {
        // Each NAK arrives in its own read and gets its own copy of block 1. Fifteen exceeds the
        // limit of 10 retries used elsewhere, yet none is counted, because no block has been
        // acknowledged yet.
        EXPECT_EQ(Feed(s.sender, Text(NAK), 100 + i), Block(1, data.substr(0, 128), 128, false));
    }
    EXPECT_EQ(s.sender.Progress().retries, 0u);
    // The receiver switches to CRC: block 1 again, now with a CRC.
    EXPECT_EQ(Feed(s.sender, "CC", 200), Block(1, data.substr(0, 128), 128, true));
    // Requests queued before the ACK are settled by it; the other copies'
    // ACKs may follow, so block 2 waits for a quiet line.
    EXPECT_EQ(Feed(s.sender, "CC" + Text(ACK), 300), "");
    // The ACK came at 300, and block 2 follows a full second of quiet at 300 + 1000 = 1300.
    EXPECT_EQ(Tick(s.sender, 1300), Block(2, data.substr(128, 128), 128, true));
    EXPECT_EQ(s.sender.State(), TransferState::Running);
    // Once begun, a NAK is a retry.
    Feed(s.sender, Text(NAK), 1400);
    // Only after the first ACK does a NAK count against the retry limit.
    EXPECT_EQ(s.sender.Progress().retries, 1u);
    EXPECT_EQ(s.sender.Progress().lastEvent, "NAK on block 2, resent");
}

TEST(XmodemSender, ALostAckResendsAfterTheBlockTime) {
    const std::string data = Pattern(256);
    Sending s(data);
    Feed(s.sender, "C", 0);
    const std::string block2 = Feed(s.sender, Text(ACK), 1000);
    // Block 2 went out at 1000, and with a 10000 ms answer time the resend is due at 11000.
    EXPECT_EQ(s.sender.NextTick(), 11000);
    EXPECT_EQ(Tick(s.sender, 10999), "");
    EXPECT_EQ(Tick(s.sender, 11000), block2);
    EXPECT_EQ(s.sender.Progress().lastEvent, "No answer to block 2, resent");
    // The receiver's own limit ran out too: its NAK crossed our resend, and
    // answering it would bring a second ACK for block 2.
    EXPECT_EQ(Feed(s.sender, Text(NAK), 11001), "");
    // The crossing NAK is recorded in lastEvent but gets no answer.
    EXPECT_EQ(s.sender.Progress().lastEvent, "NAK crossed the resent block 2");
    // Block 2 went out twice: EOT waits for a quiet line (next test).
    EXPECT_EQ(Feed(s.sender, Text(ACK), 11500), "");
    // ACK at 11500 plus one quiet second gives EOT at 12500.
    EXPECT_EQ(Tick(s.sender, 12500), Text(EOT));
}

TEST(XmodemSender, TheAckOfAnotherCopyIsNotTakenForTheNextBlocks) {
    // Block 1 goes out twice and the receiver ACKs both copies, as it should.
    // The second ACK must not pass for block 2's: the receiver would never
    // see block 2 and take the EOT as the end of a file one block short.
    const std::string data = Pattern(300);
    // Built once, so that both copies can be compared against the same bytes.
    const std::string block1 = Block(1, data.substr(0, 128), 128, true);
    struct Case {
        const char* name;
        // A plain function pointer, which the capture-free lambdas below convert to.
        std::string (*again)(BlockSender&);  // puts block 1 out again
    };
    for (const Case& c : {
             // Two ways block 1 goes out again: a second request at 100 while waiting, or the
             // answer time running out at 10000, which is 10 s after the send at 0.
             Case{"request crossed the first copy",
                  [](BlockSender& sender) { return Feed(sender, "C", 100); }},
             Case{"resent by time, first ACK late",
                  [](BlockSender& sender) { return Tick(sender, 10000); }},
         }) {
        SCOPED_TRACE(c.name);
        Sending s(data);
        EXPECT_EQ(Feed(s.sender, "C", 0), block1);
        EXPECT_EQ(c.again(s.sender), block1);
        // The first ACK only starts a wait, because a second ACK for the other copy may still be
        // on its way.
        EXPECT_EQ(Feed(s.sender, Text(ACK), 10100), "");
        EXPECT_EQ(s.sender.Progress().lastEvent,
                  "Block 1 acknowledged after a resend, waiting for the line to settle");
        // The quiet wait counts from this later ACK. It ends at 10200 + 1000 = 11200; counting
        // from 10100 would already have sent block 2 by 11199.
        EXPECT_EQ(Feed(s.sender, Text(ACK), 10200), "");  // the other copy's
        EXPECT_EQ(Tick(s.sender, 11199), "");
        EXPECT_EQ(Tick(s.sender, 11200), Block(2, data.substr(128, 128), 128, true));
        // Block 2 went out only once, so its ACK brings block 3 at once. Block 3 holds the last
        // 300 - 256 = 44 bytes, padded.
        EXPECT_EQ(Feed(s.sender, Text(ACK), 11300), Block(3, data.substr(256), 128, true));
        // A block that went out once is followed at once.
        EXPECT_EQ(Feed(s.sender, Text(ACK), 11400), Text(EOT));
        EXPECT_EQ(s.sender.Progress().bytesDone, 300u);
    }
}

TEST(XmodemSender, ALineThatNeverSettlesDelaysTheNextBlockByHalfTheBlockTimeAtMost) {
    const std::string data = Pattern(256);
    Sending s(data);
    // Two requests make block 1 go out twice, so the ACK at 1000 starts a wait for a quiet line.
    Feed(s.sender, "C", 0);
    Feed(s.sender, "C", 100);
    Feed(s.sender, Text(ACK), 1000);
    // A NAK every 500 ms from 1500 to 5500 keeps the line busy, and neither the NAK nor the clock
    // may bring output.
    for (int64_t now = 1500; now < 6000; now += 500) {
        EXPECT_EQ(Feed(s.sender, Text(NAK), now) + Tick(s.sender, now), "") << now;
    }
    // Block 2 goes out at 6000 anyway: the ACK at 1000 plus 5000 ms, half the 10000 ms block time.
    EXPECT_EQ(Tick(s.sender, 6000), Block(2, data.substr(128), 128, true));
}

TEST(XmodemSender, EotIsRepeatedUntilAcked) {
    Sending s("x");
    Feed(s.sender, "C", 0);
    // One byte fits in one block, so the first ACK already brings EOT.
    EXPECT_EQ(Feed(s.sender, Text(ACK), 0), Text(EOT));
    EXPECT_EQ(Feed(s.sender, Text(NAK), 0), Text(EOT));
    // Unanswered for 10 s, the EOT is sent again, and the run is still Running until an ACK comes.
    EXPECT_EQ(Tick(s.sender, 10000), Text(EOT));
    EXPECT_EQ(s.sender.State(), TransferState::Running);
    Feed(s.sender, Text(ACK), 10001);
    EXPECT_EQ(s.sender.State(), TransferState::Succeeded);
}

TEST(XmodemSender, EndsWhenRetriesRunOutNamingTheBlock) {
    const std::string data = Pattern(300);
    struct Case {
        bool byTime;
        std::string reason;
    };
    for (const Case& c :
         {Case{false, "Gave up on block 2 after 10 retries: the receiver answered NAK"},
          Case{true, "Gave up on block 2 after 10 retries: no answer within 10 s"}}) {
        Sending s(data);
        Feed(s.sender, "C", 0);
        Feed(s.sender, Text(ACK), 0);
        int64_t now = 0;
        std::string out;
        // Eleven rounds 10 s apart. Both reasons name 10 retries, and the run has Failed by the
        // end of the eleventh round.
        for (int i = 0; i < 11; ++i) {
            now += 10000;
            out = c.byTime ? Tick(s.sender, now) : Feed(s.sender, Text(NAK), now);
        }
        EXPECT_EQ(s.sender.State(), TransferState::Failed);
        EXPECT_EQ(s.sender.FailureReason(), c.reason);
        // The output that ends the run starts with the CANs that tell the receiver.
        EXPECT_GE(Cans(out).size(), 2u);
    }
}

TEST(XmodemSender, TheStartWaitEnds) {
    Sending s("abc");
    // Measured from Start(0): a receiver has 60 s to send its first request.
    EXPECT_EQ(s.sender.NextTick(), 60000);
    Tick(s.sender, 59999);
    EXPECT_EQ(s.sender.State(), TransferState::Running);
    Tick(s.sender, 60000);
    EXPECT_EQ(s.sender.State(), TransferState::Failed);
    EXPECT_EQ(s.sender.FailureReason(), "The receiver did not begin within 60 s");
}

TEST(XmodemSender, CanCanFromTheReceiverEndsButOneCanDoesNot) {
    Sending s(Pattern(300));
    Feed(s.sender, "C", 0);
    // A CAN followed by an ACK is not a cancel; the ACK still brings the next block.
    EXPECT_NE(Feed(s.sender, Text(CAN) + Text(ACK), 0), "");  // a lone CAN is line noise
    EXPECT_EQ(s.sender.State(), TransferState::Running);
    Feed(s.sender, Text(CAN), 0);
    // Two CANs in separate reads still count as the pair.
    Feed(s.sender, Text(CAN), 0);  // the pair may come in two reads
    EXPECT_EQ(s.sender.State(), TransferState::Failed);
    EXPECT_EQ(s.sender.FailureReason(), "Cancelled by the other side");
    // A cancel from the other side is not answered with CANs of our own.
    EXPECT_EQ(s.sender.TakeOutput(), "");
}

TEST(XmodemSender, CancelSendsCansAndEndsAtOnce) {
    Sending s(Pattern(300));
    Feed(s.sender, "C", 0);
    s.sender.Cancel();
    EXPECT_GE(Cans(s.sender.TakeOutput()).size(), 2u);
    EXPECT_EQ(s.sender.State(), TransferState::Failed);
    EXPECT_EQ(s.sender.FailureReason(), "Cancelled");
    // Once failed, the sender ignores further input.
    EXPECT_EQ(Feed(s.sender, Text(ACK), 0), "");
}

TEST(XmodemSender, AnUnreadableFileEndsNamingTheBlock) {
    Sending s(Pattern(3000));
    // The source fails once reading goes past 1024 bytes. In this exchange the failure shows up
    // after the ACK of block 1.
    s.source.failAfter = 1024;
    Feed(s.sender, "C", 0);
    const std::string out = Feed(s.sender, Text(ACK), 0);
    EXPECT_EQ(s.sender.State(), TransferState::Failed);
    EXPECT_EQ(s.sender.FailureReason(), "Could not read f.bin after 1024 bytes");
    EXPECT_GE(Cans(out).size(), 2u);
}

// ---- receiver ----

struct Receiving {
    // XMODEM has no block 0, so the name to store under is given here. sink is declared before
    // receiver and is therefore built first.
    explicit Receiving(bool stripSub = false)
        : receiver({.xmodemName = "in.bin", .stripSub = stripSub}, sink) {
        receiver.Start(0);
    }
    MemorySink sink;
    BlockReceiver receiver;
};

TEST(XmodemReceiver, AsksForCrcThenFallsBackToChecksum) {
    Receiving r;
    // Start puts out the first C at once.
    EXPECT_EQ(r.receiver.TakeOutput(), "C");
    EXPECT_EQ(Tick(r.receiver, 3000), "C");
    EXPECT_EQ(Tick(r.receiver, 6000), "C");
    // After three Cs, at 0, 3000 and 6000, the receiver switches to NAK and asks for checksum
    // blocks.
    EXPECT_EQ(Tick(r.receiver, 9000), Text(NAK));
    EXPECT_EQ(Tick(r.receiver, 12000), Text(NAK));
    const std::string data = Pattern(128);
    EXPECT_EQ(Feed(r.receiver, Block(1, data, 128, false), 12500), Text(ACK));
    // The first EOT is NAKed and only a repeated EOT is taken as the end.
    EXPECT_EQ(Feed(r.receiver, Text(EOT), 12600), Text(NAK));  // confirms the EOT
    EXPECT_EQ(Feed(r.receiver, Text(EOT), 12700), Text(ACK));
    EXPECT_EQ(r.receiver.State(), TransferState::Succeeded);
    EXPECT_EQ(r.sink.files["in.bin"], data);
}

TEST(XmodemReceiver, KeepsWholeBlocksOrStripsTheSubPadding) {
    for (const bool strip : {false, true}) {
        Receiving r(strip);
        r.receiver.TakeOutput();
        // The 1029 bytes arrive as a 1024-byte block and a block holding 5 bytes, padded to 128
        // with 123 SUB bytes.
        const std::string data = Pattern(1024 + 5);
        Feed(r.receiver, Block(1, data.substr(0, 1024), 1024, true), 0);
        Feed(r.receiver, Block(2, data.substr(1024), 128, true), 0);
        Feed(r.receiver, Text(EOT) + Text(EOT), 0);
        EXPECT_EQ(r.receiver.State(), TransferState::Succeeded);
        // Without stripping, the 128 - 5 = 123 SUB bytes stay in the file.
        EXPECT_EQ(r.sink.files["in.bin"], strip ? data : data + Text(SUB, 123));
    }
}

TEST(XmodemReceiver, ADuplicateBlockIsAckedAndDropped) {
    Receiving r;
    r.receiver.TakeOutput();
    const std::string data = Pattern(256);
    const std::string block1 = Block(1, data.substr(0, 128), 128, true);
    EXPECT_EQ(Feed(r.receiver, block1, 0), Text(ACK));
    // The copy is acknowledged so the sender moves on, but its data is not written a second time.
    EXPECT_EQ(Feed(r.receiver, block1, 0), Text(ACK));
    EXPECT_EQ(r.receiver.Progress().lastEvent, "Block 1 again, acknowledged");
    EXPECT_EQ(Feed(r.receiver, Block(2, data.substr(128), 128, true), 0), Text(ACK));
    Feed(r.receiver, Text(EOT) + Text(EOT), 0);
    EXPECT_EQ(r.sink.files["in.bin"], data);
}

TEST(XmodemReceiver, ASenderThatNeverHearsOurAcksEnds) {
    Receiving r;
    r.receiver.TakeOutput();
    const std::string block1 = Block(1, "a", 128, true);
    Feed(r.receiver, block1, 0);
    // Ten repeats of block 1 are each acknowledged; the eleventh ends the run with CANs.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Feed(r.receiver, block1, 0), Text(ACK));
    }
    EXPECT_GE(Cans(Feed(r.receiver, block1, 0)).size(), 2u);
    EXPECT_EQ(r.receiver.FailureReason(),
              "Gave up on block 2 after 10 retries: the sender repeats block 1");
}

TEST(XmodemReceiver, ALineThatNeverGoesQuietStillGetsItsNak) {
    Receiving r;
    r.receiver.TakeOutput();
    Feed(r.receiver, Block(1, "a", 128, true), 0);
    std::string bad = Block(2, "b", 128, true);
    // Flips one bit, so block 2 fails its check.
    bad[10] ^= 1;
    Feed(r.receiver, bad, 0);
    // Noise every 500 ms from 500 to 9500 never leaves a quiet second, and nothing is sent back.
    for (int64_t now = 500; now < 10000; now += 500) {
        EXPECT_EQ(Feed(r.receiver, "noise", now) + Tick(r.receiver, now), "") << now;
    }
    // At the 10 s limit the NAK goes out even though the line was never quiet.
    EXPECT_EQ(Tick(r.receiver, 10000), Text(NAK));
}

TEST(XmodemReceiver, ABlockOutOfSequenceCancels) {
    Receiving r;
    r.receiver.TakeOutput();
    Feed(r.receiver, Block(1, "a", 128, true), 0);
    // Jumping from block 1 to block 4 cannot be recovered: the run fails, sends CANs and abandons
    // in.bin.
    const std::string out = Feed(r.receiver, Block(4, "b", 128, true), 0);
    EXPECT_EQ(r.receiver.State(), TransferState::Failed);
    EXPECT_EQ(r.receiver.FailureReason(), "Block out of sequence: expected block 2, received 4");
    EXPECT_GE(Cans(out).size(), 2u);
    EXPECT_EQ(r.sink.abandoned, std::vector<std::string>{"in.bin"});
}

TEST(XmodemReceiver, ABadBlockIsNakedOnceTheLineIsQuiet) {
    struct Case {
        std::string name;
        size_t corrupt;  // the byte of the block changed
    };
    const std::string data = Pattern(128);
    // In a 128-byte CRC block laid out as SOH, number, complement, data and two CRC bytes, offset
    // 50 is data, 2 is the complement and 131 is the first CRC byte.
    for (const Case& c : {Case{"data", 50}, Case{"complement", 2}, Case{"crc", 131}}) {
        Receiving r;
        r.receiver.TakeOutput();
        std::string bad = Block(1, data, 128, true);
        bad[c.corrupt] ^= 0x10;
        EXPECT_EQ(Feed(r.receiver, bad, 100), "") << c.name;
        // The junk at 500 restarts the quiet wait, so the answer is due at 500 + 1000 = 1500.
        EXPECT_EQ(Feed(r.receiver, "junk", 500), "") << c.name;
        EXPECT_EQ(Tick(r.receiver, 1499), "") << c.name;
        EXPECT_EQ(Tick(r.receiver, 1500), "C") << c.name;  // block 1: asked in CRC mode
        EXPECT_EQ(Feed(r.receiver, Block(1, data, 128, true), 1600), Text(ACK)) << c.name;
        Feed(r.receiver, Block(2, data, 128, true), 1700);
        bad = Block(3, data, 128, true);
        bad[c.corrupt] ^= 0x10;
        Feed(r.receiver, bad, 1800);
        // Bad block 3 at 1800 is NAKed after one quiet second, at 2800.
        EXPECT_EQ(Tick(r.receiver, 2800), Text(NAK)) << c.name;
        // The first was still the start's business.
        EXPECT_EQ(r.receiver.Progress().retries, 1u);
    }
}

TEST(XmodemReceiver, TimeLimits) {
    {
        Receiving r;
        r.receiver.TakeOutput();
        // The receiver's own 60 s limit for the first block, counted from Start(0).
        Tick(r.receiver, 59999);
        EXPECT_EQ(r.receiver.State(), TransferState::Running);
        Tick(r.receiver, 60000);
        EXPECT_EQ(r.receiver.State(), TransferState::Failed);
        EXPECT_EQ(r.receiver.FailureReason(), "Nothing came from the sender within 60 s");
    }
    {
        Receiving r;
        r.receiver.TakeOutput();
        Feed(r.receiver, Block(1, "a", 128, true), 0);
        int64_t now = 0;
        // With no block 2 within 10 s, each of ten ticks brings a NAK; the eleventh gives up with
        // CANs.
        for (int i = 0; i < 10; ++i) {
            now += 10000;
            EXPECT_EQ(Tick(r.receiver, now), Text(NAK));
        }
        EXPECT_GE(Cans(Tick(r.receiver, now + 10000)).size(), 2u);
        EXPECT_EQ(r.receiver.FailureReason(),
                  "Gave up on block 2 after 10 retries: no block within 10 s");
    }
    {
        // A block that stops mid-way is over after a quiet second.
        Receiving r;
        r.receiver.TakeOutput();
        // Only the first 60 bytes of block 1 arrive.
        Feed(r.receiver, Block(1, "a", 128, true).substr(0, 60), 0);
        // After one quiet second the partial block is dropped and block 1 is asked for again,
        // still with C.
        EXPECT_EQ(Tick(r.receiver, 1000), "C");
        EXPECT_EQ(Feed(r.receiver, Block(1, "a", 128, true), 1100), Text(ACK));
    }
}

TEST(XmodemReceiver, CanCanEndsAndAbandonsTheFile) {
    Receiving r;
    Feed(r.receiver, Block(1, "a", 128, true), 0);
    // Two CANs in one read.
    Feed(r.receiver, Text(CAN, 2), 0);
    EXPECT_EQ(r.receiver.State(), TransferState::Failed);
    EXPECT_EQ(r.receiver.FailureReason(), "Cancelled by the other side");
    EXPECT_EQ(r.sink.abandoned, std::vector<std::string>{"in.bin"});
}

TEST(XmodemReceiver, AFullDiskEndsNamingTheBlock) {
    Receiving r;
    // The sink accepts only a limited number of bytes. The test expects the failure to be named at
    // block 3, with CANs and the file abandoned.
    r.sink.writeLimit = 200;
    r.receiver.TakeOutput();
    Feed(r.receiver, Block(1, "a", 128, true), 0);
    Feed(r.receiver, Block(2, "b", 128, true), 0);
    const std::string out = Feed(r.receiver, Block(3, "c", 128, true), 0);
    EXPECT_EQ(r.receiver.FailureReason(), "Could not write in.bin at block 3");
    EXPECT_GE(Cans(out).size(), 2u);
    EXPECT_EQ(r.sink.abandoned, std::vector<std::string>{"in.bin"});
}

}  // namespace
