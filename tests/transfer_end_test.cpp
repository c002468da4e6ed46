// Where a transfer ends in the middle of a read: each engine takes the bytes
// up to and including the one that ended it, and leaves the rest (the
// device's next text) to the caller; while it runs it takes everything, and
// once ended nothing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/MemoryFiles.h"
#include "support/TransferScript.h"
#include "transfer/BlockReceiver.h"
#include "transfer/BlockSender.h"
#include "transfer/RawSender.h"

using namespace xmodem;

namespace {

std::string Header0(const std::string& text) {
    std::string payload = text;
    payload.resize(kShort, '\0');
    return Block(0, payload, kShort, true);
}

size_t Taken(TransferEngine& engine, const std::string& bytes) {
    return engine.Feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, 0);
}

const std::string kNext = "\r\n## Total Size      = 0x00000005 = 5 Bytes\r\n";

TEST(TransferEnd, TheBytesAfterTheEndAreLeft) {
    struct Case {
        const char* name;
        bool sends;  // our side sends; else it receives
        BlockProtocol protocol;
        std::vector<std::string> before;  // the peer's words up to the last
        std::string last;                 // the peer's word that ends it
        TransferState end;
    };
    const std::string data = "hello";
    std::string padded = data;
    padded.resize(kShort, SUB);
    const Case cases[] = {
        {"XMODEM send: the ACK of EOT",
         true,
         BlockProtocol::Xmodem,
         {"C", Text(ACK)},
         Text(ACK),
         TransferState::Succeeded},
        {"YMODEM send: the ACK of the batch's end",
         true,
         BlockProtocol::Ymodem,
         {"C", Text(ACK) + "C", Text(ACK), Text(NAK), Text(ACK) + "C"},
         Text(ACK),
         TransferState::Succeeded},
        {"XMODEM receive: the repeated EOT",
         false,
         BlockProtocol::Xmodem,
         {Block(1, padded, kShort, true), Text(EOT)},
         Text(EOT),
         TransferState::Succeeded},
        {"YMODEM receive: the empty block 0",
         false,
         BlockProtocol::Ymodem,
         {Header0(std::string("a.bin\0"
                              "5",
                              7)),
          Block(1, padded, kShort, true), Text(EOT), Text(EOT)},
         Header0(""),
         TransferState::Succeeded},
        {"send cancelled by the receiver",
         true,
         BlockProtocol::Xmodem,
         {"C"},
         Text(CAN, 2),
         TransferState::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source({MemoryFile{"a.bin", data, 0}});
        MemorySink sink;
        std::unique_ptr<TransferEngine> engine;
        if (c.sends) {
            engine = std::make_unique<BlockSender>(c.protocol, source);
        } else {
            engine = std::make_unique<BlockReceiver>(
                BlockReceiver::Options{.ymodem = c.protocol == BlockProtocol::Ymodem,
                                       .xmodemName = "in.bin"},
                sink);
        }
        engine->Start(0);
        for (const std::string& word : c.before) {
            EXPECT_EQ(Taken(*engine, word), word.size());
            ASSERT_EQ(engine->State(), TransferState::Running);
        }
        EXPECT_EQ(Taken(*engine, c.last + kNext), c.last.size());
        EXPECT_EQ(engine->State(), c.end);
        EXPECT_EQ(Taken(*engine, kNext), 0);
    }
}

// While it runs, text among the protocol's bytes is the protocol's: a
// receiver's noise before its request is taken with it.
TEST(TransferEnd, ARunningEngineTakesEverything) {
    MemorySource source({MemoryFile{"a.bin", "hello", 0}});
    BlockSender sender(BlockProtocol::Xmodem, source);
    sender.Start(0);
    EXPECT_EQ(Taken(sender, kNext + "C"), kNext.size() + 1);
    EXPECT_EQ(sender.State(), TransferState::Running);

    MemorySource text({MemoryFile{"a.txt", "ls\n", 0}});
    RawSender raw(text, RawPacing{});
    raw.Start(0);
    EXPECT_EQ(Taken(raw, kNext), 0) << "a raw send leaves the echo to the console";
}

}  // namespace
