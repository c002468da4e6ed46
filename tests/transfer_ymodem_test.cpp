// YMODEM: block 0 both ways, the names received files are stored under, and
// the batch's exchanges with the clock given by hand.

#include <gtest/gtest.h>

#include "support/MemoryFiles.h"
#include "support/TransferScript.h"
#include "transfer/BlockReceiver.h"
#include "transfer/BlockSender.h"
#include "transfer/ReceivedName.h"
#include "transfer/YmodemHeader.h"

using namespace xmodem;

namespace {

// Builds a CRC block 0 whose payload is text padded with NULs to size. Text longer than size would
// be cut by resize.
std::string Header0(const std::string& text, size_t size = 128) {
    std::string payload = text;
    payload.resize(size, '\0');
    return Block(0, payload, size, true);
}

// Views the string's bytes as uint8_t without copying, so the view is valid only while s lives.
std::span<const uint8_t> Span(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// ---- block 0 ----

TEST(YmodemHeader, NameDecimalSizeOctalTime) {
    // 01234567 is an octal literal. The header is the name, a NUL, the size in decimal, a space,
    // the time in octal and a NUL: 8 + 15 = 23 bytes.
    EXPECT_EQ(ymodem::HeaderFor({"foo.bin", 123456, 01234567}), std::string("foo.bin\0"
                                                                            "123456 1234567\0",
                                                                            23));
    // A zero time is left out, leaving just the name, its NUL and "0" with its NUL.
    EXPECT_EQ(ymodem::HeaderFor({"foo.bin", 0, 0}), std::string("foo.bin\0"
                                                                "0\0",
                                                                10));
    // A 1100-byte name cannot fit in block 0, so no header is built.
    EXPECT_EQ(ymodem::HeaderFor({std::string(1100, 'n'), 1, 0}), std::nullopt);
}

TEST(YmodemHeader, ReadingWhatSendersWrite) {
    struct Case {
        std::string payload;
        std::string name;
        std::optional<uint64_t> size;
        std::optional<int64_t> mtime;
    };
    // The size is read in decimal and the time in octal ("17" gives 017), and fields after the
    // time are ignored. A size that overflows drops both fields, a zero time counts as absent, and
    // without a NUL the whole payload is the name.
    const Case cases[] = {
        {std::string("a.txt\0"
                     "12 17 100644 0 1 12",
                     25),
         "a.txt", 12, 017},
        {std::string("a.txt\0"
                     "12",
                     8),
         "a.txt", 12, std::nullopt},
        {std::string("a.txt\0", 6), "a.txt", std::nullopt, std::nullopt},
        {std::string("a.txt\0"
                     "99999999999999999999999 1",
                     30),
         "a.txt", std::nullopt, std::nullopt},
        {std::string("a.txt\0"
                     "5 0",
                     9),
         "a.txt", 5, std::nullopt},
        {std::string("no-nul-at-all"), "no-nul-at-all", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string padded = c.payload;
        padded.resize(std::max<size_t>(padded.size(), 128), '\0');
        const auto header = ymodem::ReadHeader(Span(c.payload));
        ASSERT_TRUE(header.has_value()) << c.name;
        EXPECT_EQ(header->name, c.name);
        EXPECT_EQ(header->size, c.size) << c.name;
        EXPECT_EQ(header->mtime, c.mtime) << c.name;
    }
    // A payload of NULs alone gives no header.
    EXPECT_EQ(ymodem::ReadHeader(Span(std::string(128, '\0'))), std::nullopt);
}

// "é" is two bytes in UTF-8, "𝄞" four: a name cut to 255 bytes ends before
// the character that would not fit whole.
const std::string kE = "\xC3\xA9";
const std::string kClef = "\xF0\x9D\x84\x9E";

// Joins n copies of text; n of zero or less gives an empty string.
std::string Times(int n, const std::string& text) {
    std::string all;
    for (int i = 0; i < n; ++i) {
        all += text;
    }
    return all;
}

// Only the last path component is kept, on '/' or '\\'. Control bytes are dropped, a leading dot
// becomes '_', and names that leave nothing become "received".
TEST(ReceivedName, NeverAPathNeverHiddenNeverLongerThanTheFileSystemTakes) {
    // UTF-8 names are cut to at most 255 bytes at a character start. 200 "é" are 400 bytes, and
    // 127 of them are 254, since 128 would be 256. "x" plus 63 clefs is 253 bytes; a 64th clef
    // would make it 257.
    const std::pair<std::string, std::string> cases[] = {
        {"foo.bin", "foo.bin"},
        {"/etc/passwd", "passwd"},
        {"../../x.sh", "x.sh"},
        {"..\\..\\win.ini", "win.ini"},
        {"..", "received"},
        {".", "received"},
        {"", "received"},
        {"dir/", "received"},
        {"a\nb\x01\x7f.txt", "ab.txt"},
        {".bashrc", "_bashrc"},
        {".bash_profile", "_bash_profile"},
        {"../.ssh/authorized_keys", "authorized_keys"},
        {"x/.profile", "_profile"},
        {"...", "_.."},
        {".", "received"},
        {std::string(300, 'x'), std::string(255, 'x')},
        {Times(200, kE), Times(127, kE)},
        {"x" + Times(100, kClef), "x" + Times(63, kClef)},
        {"xx" + Times(100, kClef), "xx" + Times(63, kClef)},
        {std::string(254, 'x') + kE, std::string(254, 'x')},
        // Not UTF-8: cut at the limit.
        {std::string(300, '\x80'), std::string(255, '\x80')},
    };
    for (const auto& [announced, safe] : cases) {
        EXPECT_EQ(SafeName(announced), safe) << announced;
    }
}

TEST(ReceivedName, TheFileInTheMakingFitsTheLimitToo) {
    // ".part" adds 5 bytes. 255 x become 250 + 5, 127 "é" (254 bytes) become 125 (250 bytes) + 5,
    // and "x" plus 63 clefs (253) drops a clef to 249 + 5.
    EXPECT_EQ(PartName("a.bin"), "a.bin.part");
    EXPECT_EQ(PartName(std::string(255, 'x')), std::string(250, 'x') + ".part");
    EXPECT_EQ(PartName(Times(127, kE)), Times(125, kE) + ".part");
    EXPECT_EQ(PartName("x" + Times(63, kClef)), "x" + Times(62, kClef) + ".part");
}

TEST(ReceivedName, AnExistingFileIsNeverOverwritten) {
    MemorySink sink;
    // With f.bin and f (1).bin taken, the suffix goes before the extension and counts on to (2). A
    // leading dot is not an extension, so ".rc" gets the suffix at the end, as "plain" does.
    sink.files = {{"f.bin", ""}, {"f (1).bin", ""}, {".rc", ""}, {"plain", ""}};
    EXPECT_EQ(FreeName("new.bin", sink), "new.bin");
    EXPECT_EQ(FreeName("f.bin", sink), "f (2).bin");
    EXPECT_EQ(FreeName(".rc", sink), ".rc (1)");
    EXPECT_EQ(FreeName("plain", sink), "plain (1)");
    // With g and g (1) through g (1000) all taken, no name is found.
    for (int n = 1; n <= 1000; ++n) {
        sink.files["g (" + std::to_string(n) + ")"] = "";
    }
    sink.files["g"] = "";
    EXPECT_EQ(FreeName("g", sink), std::nullopt);

    // The stem is cut for the suffix where a character starts.
    const std::string wide = Times(127, kE) + ".t";  // 256 bytes with the
    sink.files[wide] = "";                           // ".t": over already
    const std::optional<std::string> free = FreeName(wide, sink);
    ASSERT_TRUE(free);
    // 124 "é" (248 bytes) plus " (1).t" (6 bytes) make 254 bytes. 125 would make 256, and cutting
    // inside a character is not allowed.
    EXPECT_EQ(*free, Times(124, kE) + " (1).t");
}

// ---- sender ----

TEST(YmodemSender, ABatchOfTwoFilesThenTheEmptyBlock0) {
    const std::string a = Pattern(1030);
    // The file's third field, 0100 in octal, appears in block 0 as the time "100".
    MemorySource source({MemoryFile{"a.bin", a, 0100}, {"b.txt", "", 0}});
    BlockSender sender(BlockProtocol::Ymodem, source);
    sender.Start(0);
    // The batch starts with block 0: the name, a NUL, "1030 100" and a NUL, making 15 bytes before
    // the padding.
    EXPECT_EQ(Feed(sender, "C", 0), Header0(std::string("a.bin\0"
                                                        "1030 100\0",
                                                        15)));
    // The ACK of block 0 brings nothing; data waits for the receiver's next C.
    EXPECT_EQ(Feed(sender, Text(ACK), 0), "");
    // 1030 bytes go as a 1K block and a 128-byte block holding the last 6.
    EXPECT_EQ(Feed(sender, "C", 0), Block(1, a.substr(0, 1024), 1024, true));
    EXPECT_EQ(Feed(sender, Text(ACK), 0), Block(2, a.substr(1024), 128, true));
    EXPECT_EQ(Feed(sender, Text(ACK), 0), Text(EOT));
    EXPECT_EQ(Feed(sender, Text(NAK), 0), Text(EOT));
    // The ACK of the EOT finishes the first file, so files becomes 1.
    EXPECT_EQ(Feed(sender, Text(ACK), 0), "");
    EXPECT_EQ(sender.Progress().files, 1);
    EXPECT_EQ(Feed(sender, "C", 0), Header0(std::string("b.txt\0"
                                                        "0\0",
                                                        8)));
    // The empty file announces size 0, and its EOT follows block 0 straight away.
    EXPECT_EQ(Feed(sender, Text(ACK) + "C", 0), Text(EOT));  // empty: no data blocks
    // A block 0 with an empty payload ends the batch, and its ACK turns the run Succeeded.
    EXPECT_EQ(Feed(sender, Text(ACK) + "C", 0), Header0(""));
    EXPECT_EQ(sender.State(), TransferState::Running);
    Feed(sender, Text(ACK), 0);
    EXPECT_EQ(sender.State(), TransferState::Succeeded);
    EXPECT_EQ(sender.Progress().files, 2);
}

TEST(YmodemSender, ALongNameGoesInA1KBlock0AndALostAckResendsIt) {
    // The 200-byte name plus "\0" "1\0" is 203 bytes, too many for a 128-byte block 0, so a 1K
    // block is used.
    const std::string name(200, 'n');
    MemorySource source({{name, "x", 0}});
    BlockSender sender(BlockProtocol::Ymodem, source);
    sender.Start(0);
    const std::string block0 = Feed(sender, "C", 0);
    EXPECT_EQ(block0, Header0(name + std::string("\0"
                                                 "1\0",
                                                 3),
                              1024));
    // Unanswered after 10 s, block 0 goes out again, and lastEvent names the file.
    EXPECT_EQ(Tick(sender, 10000), block0);
    EXPECT_EQ(sender.Progress().lastEvent, "No answer to block 0 (" + name + "), resent");
}

// ---- receiver ----

struct Receiving {
    // YMODEM names come from block 0, so no fixed name is given.
    Receiving() : receiver({.ymodem = true, .xmodemName = {}, .stripSub = false}, sink) {
        receiver.Start(0);
    }
    MemorySink sink;
    BlockReceiver receiver;
};

TEST(YmodemReceiver, CutsThePaddingAtTheSizeAndKeepsTheTime) {
    Receiving r;
    EXPECT_EQ(r.receiver.TakeOutput(), "C");
    const std::string data = Pattern(130);
    // The directories in the announced path are dropped, and block 0 is answered with ACK and a C
    // asking for the data.
    EXPECT_EQ(Feed(r.receiver,
                   Header0(std::string("sub/dir/x.bin\0"
                                       "130 777\0",
                                       22)),
                   0),
              Text(ACK) + "C");
    EXPECT_EQ(r.receiver.Progress().fileName, "x.bin");
    EXPECT_EQ(r.receiver.Progress().bytesTotal, 130);
    EXPECT_EQ(Feed(r.receiver, Block(1, data.substr(0, 128), 128, true), 0), Text(ACK));
    // The 1K block carries only 2 bytes, and the padding is cut at the 130-byte size from block 0.
    EXPECT_EQ(Feed(r.receiver, Block(2, data.substr(128), 1024, true), 0), Text(ACK));
    EXPECT_EQ(Feed(r.receiver, Text(EOT), 0), Text(NAK));
    // The confirmed EOT is answered with ACK and a C for the next block 0.
    EXPECT_EQ(Feed(r.receiver, Text(EOT), 0), Text(ACK) + "C");
    EXPECT_EQ(Feed(r.receiver, Header0(""), 0), Text(ACK));
    EXPECT_EQ(r.receiver.State(), TransferState::Succeeded);
    EXPECT_EQ(r.sink.files["x.bin"], data);
    // The time from block 0 is read as octal 777 and stored with the file.
    EXPECT_EQ(r.sink.mtimes["x.bin"], 0777);
    EXPECT_EQ(r.receiver.Progress().files, 1);
}

TEST(YmodemReceiver, AnExistingNameGetsASuffix) {
    Receiving r;
    r.sink.files["x.bin"] = "old";
    Feed(r.receiver,
         Header0(std::string("x.bin\0"
                             "1\0",
                             8)),
         0);
    // The whole exchange arrives in one read.
    Feed(r.receiver, Block(1, "n", 128, true) + Text(EOT) + Text(EOT), 0);
    EXPECT_EQ(r.sink.files["x.bin"], "old");
    // The existing file is kept and the new one takes the first free suffix.
    EXPECT_EQ(r.sink.files["x (1).bin"], "n");
}

TEST(YmodemReceiver, ARepeatedBlock0IsAnsweredAgain) {
    Receiving r;
    r.receiver.TakeOutput();
    const std::string block0 =
        Header0(std::string("x.bin\0"
                            "1\0",
                            8));
    EXPECT_EQ(Feed(r.receiver, block0, 0), Text(ACK) + "C");
    EXPECT_EQ(Feed(r.receiver, block0, 0), Text(ACK) + "C");
    // And a repeated EOT once the file is done.
    Feed(r.receiver, Block(1, "n", 128, true) + Text(EOT) + Text(EOT), 0);
    // The sender may miss our ACK of its EOT, so a repeated EOT is acknowledged once more.
    EXPECT_EQ(Feed(r.receiver, Text(EOT), 0), Text(ACK));
    // The repeats created no second file.
    EXPECT_EQ(r.sink.files.size(), 1u);
}

TEST(YmodemReceiver, Failures) {
    struct Case {
        std::string name;
        std::string exchange;
        std::string reason;
    };
    const Case cases[] = {
        {"short file",
         Header0(std::string("x.bin\0"
                             "300\0",
                             10)) +
             Block(1, "n", 128, true) + Text(EOT, 2),
         "x.bin ended at 128 of 300 bytes"},
        {"data without a name", Block(1, "n", 128, true),
         "Expected block 0 (the file's name), received block 1"},
        {"sequence",
         Header0(std::string("x.bin\0"
                             "300\0",
                             10)) +
             Block(2, "n", 128, true),
         "Block out of sequence: expected block 1, received 2"},
        {"cancelled",
         Header0(std::string("x.bin\0"
                             "300\0",
                             10)) +
             Text(CAN, 2),
         "Cancelled by the other side"},
    };
    for (const Case& c : cases) {
        Receiving r;
        Feed(r.receiver, c.exchange, 0);
        EXPECT_EQ(r.receiver.State(), TransferState::Failed) << c.name;
        EXPECT_EQ(r.receiver.FailureReason(), c.reason) << c.name;
        // In every failure case, including the short file, nothing is left under a received name.
        EXPECT_TRUE(r.sink.files.empty()) << c.name;
    }
}

TEST(YmodemReceiver, KeepsAskingForCrc) {
    Receiving r;
    r.receiver.TakeOutput();
    // A C every 3 s until the 60 s limit; this receiver never falls back to NAK.
    for (int64_t now = 3000; now < 60000; now += 3000) {
        EXPECT_EQ(Tick(r.receiver, now), "C") << now;
    }
    Tick(r.receiver, 60000);
    EXPECT_EQ(r.receiver.FailureReason(), "Nothing came from the sender within 60 s");
}

}  // namespace
