// Our senders against our receivers over a simulated line: every file comes
// out as it went in, over a perfect line and over one that loses messages.

#include <gtest/gtest.h>

#include "support/MemoryFiles.h"
#include "support/TransferLink.h"
#include "support/TransferScript.h"
#include "transfer/BlockReceiver.h"
#include "transfer/BlockSender.h"

namespace {

// A simulated line. lose is called with whether the message came from the sender and its index i,
// and a true result loses that message; a null lose, as on the "perfect" line, loses nothing.
struct Line {
    const char* name;
    std::function<bool(bool, size_t)> lose;
};

// Every line here is run against every protocol and every file in the tests below. For "every 7th
// block lost", i % 7 == 6 drops the sender's messages 6, 13, 20 and so on, that is the 7th, 14th
// and 21st.
const Line kLines[] = {
    {"perfect", nullptr},
    // XMODEM's receiver falls back to checksum blocks; YMODEM's asks again.
    {"first three requests lost", [](bool fromSender, size_t i) { return !fromSender && i < 3; }},
    {
        "every 7th block lost",
        [](bool fromSender, size_t i) { return fromSender && i % 7 == 6; },
    },
    {"5th answer lost", [](bool fromSender, size_t i) { return !fromSender && i == 5; }},
    // Block 1 goes out three times and two of its copies are ACKed (a fuzz
    // finding: the second ACK passed for block 2's).
    {"requests, first blocks and the first ACK lost",
     [](bool fromSender, size_t i) {
         // The sender's messages 0 and 4 are lost, and so are the receiver's messages 0, 1, 2 and
         // 4 through 7.
         return fromSender ? i == 0 || i == 4 : i <= 2 || (i >= 4 && i <= 7);
     }},
};

// The name appears only in traces; the bytes are what is sent.
struct File {
    const char* name;
    std::string bytes;
};

// All 256 byte values, an empty file, a lone 0x1A (the same byte the padding uses), and 1 MiB of
// pattern, which spans many blocks.
std::vector<File> Files() {
    return {{"every byte", EveryByte()},
            {"empty", ""},
            {"one byte", "\x1a"},
            {"1 MiB", Pattern(1 << 20)}};
}

// What an XMODEM receiver keeps: whole 128-byte blocks.
std::string Padded(const std::string& bytes) {
    // The outer % 128 keeps a whole block from gaining a full 128-byte pad. For 300 bytes, 300 %
    // 128 = 44 and 128 - 44 = 84, giving 384 bytes. For an empty file or a multiple of 128,
    // nothing is added.
    return bytes + std::string((128 - bytes.size() % 128) % 128, '\x1a');
}

// stripSub is false, so the sink keeps the padding that Padded expects. XMODEM-1K is also expected
// to pad only to a 128-byte boundary.
TEST(TransferLoop, XmodemAndXmodem1K) {
    for (const BlockProtocol protocol : {BlockProtocol::Xmodem, BlockProtocol::Xmodem1K}) {
        for (const Line& line : kLines) {
            for (const File& file : Files()) {
                SCOPED_TRACE(std::string(line.name) + ", " + file.name + ", " +
                             (protocol == BlockProtocol::Xmodem ? "XMODEM" : "XMODEM-1K"));
                MemorySource source({MemoryFile{"f", file.bytes}});
                MemorySink sink;
                BlockSender sender(protocol, source);
                BlockReceiver receiver({.xmodemName = "in", .stripSub = false}, sink);
                TransferLink link{.lose = line.lose, .piece = 300};
                link.Run(sender, receiver);
                EXPECT_EQ(sender.State(), TransferState::Succeeded) << sender.FailureReason();
                ASSERT_EQ(receiver.State(), TransferState::Succeeded) << receiver.FailureReason();
                // EXPECT_TRUE on == reports a mismatch without printing both strings, which for
                // the 1 MiB file would be very long.
                EXPECT_TRUE(sink.files["in"] == Padded(file.bytes));
                // The sender's progress counts the file's own bytes, not the padding.
                EXPECT_EQ(sender.Progress().bytesDone, file.bytes.size());
            }
        }
    }
}

// All four files go in one batch, each with the time 1700000000. The sink must end with exactly
// the bytes that were sent and that time, with no padding.
TEST(TransferLoop, YmodemBatch) {
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.name);
        std::vector<MemoryFile> files;
        for (const File& file : Files()) {
            files.push_back({std::string(file.name) + ".bin", file.bytes, 1700000000});
        }
        MemorySource source(files, 1000);
        MemorySink sink;
        BlockSender sender(BlockProtocol::Ymodem, source);
        BlockReceiver receiver({.ymodem = true, .xmodemName = {}, .stripSub = false}, sink);
        TransferLink link{.lose = line.lose};
        link.Run(sender, receiver);
        EXPECT_EQ(sender.State(), TransferState::Succeeded) << sender.FailureReason();
        ASSERT_EQ(receiver.State(), TransferState::Succeeded) << receiver.FailureReason();
        // Four is the number of entries Files() returns.
        EXPECT_EQ(receiver.Progress().files, 4);
        for (const MemoryFile& file : files) {
            EXPECT_TRUE(sink.files[file.name] == file.bytes) << file.name;
            EXPECT_EQ(sink.mtimes[file.name], 1700000000) << file.name;
        }
    }
}

TEST(TransferLoop, CancelOnEitherSideStopsBoth) {
    for (const bool senderCancels : {true, false}) {
        MemorySource source({MemoryFile{"f", Pattern(100000)}});
        MemorySink sink;
        BlockSender sender(BlockProtocol::Xmodem1K, source);
        BlockReceiver receiver({.xmodemName = "in", .stripSub = false}, sink);
        // Cancelled once the 20th block is on its way.
        TransferLink link{.lose = [&](bool fromSender, size_t i) {
            // The callback never loses a message. It only cancels one side when the sender's
            // message at index 20 passes.
            if (fromSender && i == 20) {
                (senderCancels ? static_cast<TransferEngine&>(sender) : receiver).Cancel();
            }
            return false;
        }};
        link.Run(sender, receiver);
        EXPECT_EQ(sender.State(), TransferState::Failed);
        EXPECT_EQ(receiver.State(), TransferState::Failed);
        // The side that did not cancel must report that the other side cancelled.
        EXPECT_EQ((senderCancels ? receiver : static_cast<TransferEngine&>(sender)).FailureReason(),
                  "Cancelled by the other side");
        // The receiver's partly written file "in" is abandoned exactly once.
        EXPECT_EQ(sink.abandoned, std::vector<std::string>{"in"});
        EXPECT_LT(link.now, 1000);  // ended at once, not by a time limit
    }
}

}  // namespace
