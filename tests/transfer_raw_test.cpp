// The raw sender: line ends translated, pacing driven by the caller's clock.

#include <gtest/gtest.h>

#include "support/MemoryFiles.h"
#include "support/TransferScript.h"
#include "transfer/RawSender.h"

namespace {

// Every unit the sender writes, with the time it was written, ticking
// exactly when it asks.
std::vector<std::pair<int64_t, std::string>> Units(RawSender& sender) {
    std::vector<std::pair<int64_t, std::string>> units;
    sender.Start(0);
    int64_t now = 0;
    // The first unit comes from Start's output; each later one from a Tick at exactly the time the
    // sender asked for, so each recorded time is a requested time.
    for (std::string out = sender.TakeOutput();; out = Tick(sender, now)) {
        if (!out.empty()) {
            units.emplace_back(now, out);
        }
        // State is checked after recording, so the unit written by the final tick is still kept.
        if (sender.State() != TransferState::Running) {
            return units;
        }
        now = sender.NextTick();
    }
}

std::string Joined(const std::vector<std::pair<int64_t, std::string>>& units) {
    std::string all;
    for (const auto& unit : units) {
        all += unit.second;
    }
    return all;
}

TEST(RawSender, TranslatesEachKindOfLineEnd) {
    // The file holds a lone CR, a lone LF, a CR LF and an LF CR; "\n\r" is two line ends, so the
    // Cr case sends "d\r\re".
    const std::string file = "a\rb\nc\r\nd\n\re";
    const std::pair<LineEnd, std::string> cases[] = {
        {LineEnd::AsIs, file},
        {LineEnd::Cr, "a\rb\rc\rd\r\re"},
        {LineEnd::Lf, "a\nb\nc\nd\n\ne"},
        {LineEnd::CrLf, "a\r\nb\r\nc\r\nd\r\n\r\ne"},
    };
    for (const auto& [lineEnd, sent] : cases) {
        // One byte a read: a CR LF split between reads is still one line end.
        MemorySource source({MemoryFile{"t.txt", file}}, 1);
        RawSender sender(source, {.lineEnd = lineEnd});
        EXPECT_EQ(Joined(Units(sender)), sent);
        EXPECT_EQ(sender.State(), TransferState::Succeeded);
        // Progress counts file bytes, not sent bytes: CrLf sends more bytes, yet bytesDone still
        // equals file.size().
        EXPECT_EQ(sender.Progress().bytesDone, file.size());
    }
}

TEST(RawSender, WaitsAfterEachCharacterAndLongerAfterALineEnd) {
    MemorySource source({MemoryFile{"t.txt", "ab\r\nc"}});
    RawSender sender(source, {.charDelay = 5, .lineDelay = 100, .lineEnd = LineEnd::Cr});
    // "a" at 0, "b" 5 later, the CR (from CR LF) at 10, then "c" waits the line delay of 100
    // instead of the character delay, so it lands at 110.
    const std::vector<std::pair<int64_t, std::string>> expected = {
        {0, "a"}, {5, "b"}, {10, "\r"}, {110, "c"}};
    EXPECT_EQ(Units(sender), expected);
}

TEST(RawSender, ALateTickSendsOneUnitNotABurst) {
    MemorySource source({MemoryFile{"t.txt", "abc"}});
    RawSender sender(source, {.charDelay = 10});
    sender.Start(0);
    EXPECT_EQ(sender.TakeOutput(), "a");
    // A tick at 5 is before the unit due at 10, so nothing is written.
    EXPECT_EQ(Tick(sender, 5), "");
    EXPECT_EQ(Tick(sender, 1000), "b");
    // The next time counts from the late tick, 1000 + 10, so missed time is never caught up in a
    // burst.
    EXPECT_EQ(sender.NextTick(), 1010);
}

TEST(RawSender, WithoutDelaysItWritesInBoundedChunks) {
    const std::string file = Pattern(10000);
    MemorySource source({MemoryFile{"big.bin", file}});
    RawSender sender(source, {});
    sender.Start(0);
    std::string sent = sender.TakeOutput();
    EXPECT_LE(sent.size(), 4096u + 1);
    // With no delays the next chunk is due at once, at time 0.
    EXPECT_EQ(sender.NextTick(), 0);
    while (sender.State() == TransferState::Running) {
        const std::string out = Tick(sender, 0);
        EXPECT_LE(out.size(), 4096u + 1);
        sent += out;
    }
    EXPECT_EQ(sent, file);
}

TEST(RawSender, CancelSendsNothingAndAnUnreadableFileFails) {
    MemorySource source({MemoryFile{"t.txt", "abcdef"}});
    RawSender sender(source, {.charDelay = 10});
    sender.Start(0);
    sender.TakeOutput();
    sender.Cancel();
    EXPECT_EQ(sender.TakeOutput(), "");
    EXPECT_EQ(sender.FailureReason(), "Cancelled");

    // Two-byte reads with failAfter 2 let exactly "ab" through before the read fails.
    MemorySource failing({MemoryFile{"t.txt", "abcdef"}}, 2);
    failing.failAfter = 2;
    RawSender reader(failing, {});
    reader.Start(0);
    EXPECT_EQ(reader.TakeOutput(), "ab");
    EXPECT_EQ(reader.FailureReason(), "Could not read t.txt after 2 bytes");
}

}  // namespace
