#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "find/DumpBytes.h"
#include "find/TextSearch.h"
#include "support/Await.h"
#include "support/CoreApplication.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

// The store's own test limits: out of memory after the first kilobyte, the
// file grown 4 KB at a time, a line mark every 3 lines.
const TextBuffer::Limits kTiny{{.memoryCeiling = 1024, .fileStep = 4096},
                               {.lines = 3, .bytes = 40}};

// Pieces of a few bytes, so that matches cross pieces everywhere.
const TextSearch::Options kSmallPieces{.piece = 7};

struct Answer {
    bool found = false;
    TextPos start;
    TextPos end;
    bool wrapped = false;
};

// Drives a search and waits for its answers.
class Finder {
  public:
    Finder(const TextBuffer& buffer, TextSearch::Options options, FindQuery query)
        : buffer_(buffer), search_(buffer, options) {
        QObject::connect(&search_, &TextSearch::found, [this](const FindHit& hit, bool wrapped) {
            answer_ = Answer{true, search_.StartOf(hit), search_.EndOf(hit), wrapped};
        });
        QObject::connect(&search_, &TextSearch::notFound, [this] { answer_ = Answer{}; });
        QObject::connect(&search_, &TextSearch::restarted, [this] { ++restarts_; });
        valid_ = search_.SetQuery(query);
    }

    TextSearch& Search() { return search_; }
    bool Valid() const { return valid_; }
    int Restarts() const { return restarts_; }

    void Ask(TextPos from, bool backward) {
        answer_.reset();
        backward ? search_.FindPrevious(from) : search_.FindNext(from);
    }
    std::optional<Answer> Wait() {
        Await([&] { return answer_.has_value(); });
        return answer_;
    }
    std::optional<Answer> Find(TextPos from, bool backward = false) {
        Ask(from, backward);
        return Wait();
    }
    size_t Count() {
        search_.Update();
        EXPECT_TRUE(Await([&] { return search_.CountDone(); }));
        return search_.Count();
    }
    std::vector<size_t> Lines() {
        Count();
        return search_.MatchingLines();
    }
    const std::optional<Answer>& Answered() const { return answer_; }

  private:
    const TextBuffer& buffer_;
    TextSearch search_;
    std::optional<Answer> answer_;
    int restarts_ = 0;
    bool valid_ = false;
};

// A cache folder of the test's own, removed afterwards.
class FindSearch : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "findsearch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        cache_ = pattern;
        setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CACHE_HOME");
        std::filesystem::remove_all(cache_);
    }

    static size_t OpenStoreFiles() {
        size_t open = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code gone;
            const std::string target = std::filesystem::read_symlink(fd.path(), gone).string();
            open += target.find("/tarnvale/text-") != std::string::npos ? 1 : 0;
        }
        return open;
    }

    std::string cache_;
};

// Named lines, with filler lines between the second and the third: none
// makes a small text, hundreds one far past the tiny ceiling.
struct Sample {
    explicit Sample(size_t fillers) {
        text = "first line: Alpha\r\nbeta PANIC here\r\n";
        for (size_t i = 0; i < fillers; ++i) {
            text += "filler " + std::to_string(i) + " xxxxxxxxxxxxxxxx\r\n";
        }
        text += "gamma panic\r\nlast line omega";
        gamma = 2 + fillers;
        last = 3 + fillers;
    }
    std::string text;
    size_t gamma;
    size_t last;
};

TEST_F(FindSearch, TableOverSmallAndStoredText) {
    for (const size_t fillers : {size_t{0}, size_t{400}}) {
        const Sample sample(fillers);
        TextBuffer buffer(kTiny);
        buffer.SetText(sample.text);
        ASSERT_EQ(buffer.Stored().InFile(), fillers > 0);
        const size_t g = sample.gamma;
        const size_t l = sample.last;
        struct Case {
            std::string query;
            bool matchCase;
            TextPos from;
            bool backward;
            bool found;
            TextPos start, end;
            bool wrapped;
        } cases[] = {
            {"first", false, {0, 0}, false, true, {0, 0}, {0, 5}, false},    // first line
            {"omega", false, {0, 0}, false, true, {l, 10}, {l, 15}, false},  // last line, end
            {"line", false, {0, 1}, false, true, {0, 6}, {0, 10}, false},    // same line
            {"panic", false, {0, 0}, false, true, {1, 5}, {1, 10}, false},   // either case
            {"panic", true, {0, 0}, false, true, {g, 6}, {g, 11}, false},    // match case
            {"PANIC", true, {2, 0}, false, true, {1, 5}, {1, 10}, true},     // wraps to the top
            {"panic", false, {l, 0}, true, true, {g, 6}, {g, 11}, false},    // previous
            {"alpha", false, {0, 3}, true, true, {0, 12}, {0, 17}, true},    // wraps to the bottom
            {"omega", false, {l, 15}, false, true, {l, 10}, {l, 15}, true},  // from the very end
            {"first", false, {0, 0}, true, true, {0, 0}, {0, 5}, true},      // from the very start
            {"zzz", false, {0, 0}, false, false, {}, {}, false},             // no match
            {"zzz", false, {l, 3}, true, false, {}, {}, false},
            {"a\r\nb", false, {0, 0}, false, false, {}, {}, false},  // never across lines
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << fillers << " fillers, " << c.query << " from " << c.from.line << ":"
                         << c.from.column << (c.backward ? " back" : ""));
            Finder finder(buffer, kSmallPieces, {c.query, c.matchCase, false});
            const std::optional<Answer> answer = finder.Find(c.from, c.backward);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->found, c.found);
            if (c.found) {
                EXPECT_EQ(answer->start, c.start);
                EXPECT_EQ(answer->end, c.end);
                EXPECT_EQ(answer->wrapped, c.wrapped);
            }
        }
    }
}

TEST_F(FindSearch, CountsAndPlacesMatches) {
    for (const size_t fillers : {size_t{0}, size_t{400}}) {
        const Sample sample(fillers);
        TextBuffer buffer(kTiny);
        buffer.SetText(sample.text);
        Finder panic(buffer, kSmallPieces, {"panic", false, false});
        EXPECT_EQ(panic.Count(), 2u);
        const std::optional<Answer> second = panic.Find({2, 0});
        ASSERT_TRUE(second && second->found);
        EXPECT_EQ(panic.Search().IndexOf(panic.Search().StoreOffset(second->start)), 2u);
        Finder filler(buffer, kSmallPieces, {"x\r\nfiller", false, false});
        EXPECT_EQ(filler.Count(), 0u);
        Finder xs(buffer, kSmallPieces, {"xxxxxxxxxxxxxxxx", true, false});
        EXPECT_EQ(xs.Count(), fillers);
    }
}

TEST_F(FindSearch, CountingStopsAtTheLimit) {
    TextBuffer buffer(kTiny);
    buffer.SetText(std::string(TextSearch::kCountLimit + 5, 'a'));
    Finder finder(buffer, {}, {"a", false, false});
    EXPECT_EQ(finder.Count(), TextSearch::kCountLimit);
    EXPECT_TRUE(finder.Search().CountCapped());
}

// A match whose first bytes were searched while the text was in memory and
// whose last ones arrived after the store moved to its file.
TEST_F(FindSearch, MatchAcrossTheMemoryFileBoundary) {
    TextBuffer buffer(kTiny);
    const std::string before(1020, 'm');
    buffer.TypeRun(before);
    buffer.TypeRun("NEE");
    ASSERT_FALSE(buffer.Stored().InFile());
    Finder finder(buffer, kSmallPieces, {"needle", false, false});
    EXPECT_EQ(finder.Count(), 0u);
    buffer.TypeRun("DLE and more");
    ASSERT_TRUE(buffer.Stored().InFile());
    EXPECT_EQ(finder.Count(), 1u);
    const std::optional<Answer> answer = finder.Find({0, 0});
    ASSERT_TRUE(answer && answer->found);
    EXPECT_EQ(answer->start, (TextPos{0, 1020}));
    EXPECT_EQ(answer->end, (TextPos{0, 1026}));
}

// The find is asked while the worker still waits for most of the text (it
// is handed over 16 bytes a turn); the match arrives only after the ask.
TEST_F(FindSearch, TextArrivingDuringAFindIsSearched) {
    TextBuffer buffer(kTiny);
    for (int i = 0; i < 40; ++i) {
        buffer.TypeRun("nothing here");
        buffer.Type('\r');
    }
    ASSERT_FALSE(buffer.Stored().InFile());
    Finder finder(buffer, {.piece = 7, .copyStep = 16}, {"found", false, false});
    finder.Ask({3, 0}, false);
    buffer.TypeRun("found it");
    const std::optional<Answer> answer = finder.Wait();
    ASSERT_TRUE(answer && answer->found);
    EXPECT_EQ(answer->start, (TextPos{40, 0}));
    EXPECT_FALSE(answer->wrapped);
}

// Clear All under a find and a count, in memory and in the file: the old
// search ends without an answer, nothing of it is used, and the search goes
// on over the new text.
TEST_F(FindSearch, ClearAllDuringASearchEndsItCleanly) {
    for (const size_t fillers : {size_t{0}, size_t{400}}) {
        SCOPED_TRACE(fillers);
        const Sample sample(fillers);
        TextBuffer buffer(kTiny);
        buffer.SetText(sample.text);
        Finder finder(buffer, {.piece = 7, .copyStep = 16}, {"omega", false, false});
        const int restarts = finder.Restarts();
        finder.Ask({0, 0}, false);
        buffer.Clear();
        buffer.TypeRun("the new omega");
        finder.Search().Update();
        EXPECT_EQ(finder.Restarts(), restarts + 1);
        KeepRunningFor(std::chrono::milliseconds(50));
        EXPECT_FALSE(finder.Answered());
        EXPECT_EQ(finder.Count(), 1u);
        const std::optional<Answer> answer = finder.Find({0, 0});
        ASSERT_TRUE(answer && answer->found);
        EXPECT_EQ(answer->start, (TextPos{0, 8}));
        EXPECT_EQ(OpenStoreFiles(), 0u);  // the old file is let go
    }
}

// An edit before the end (a backspace at the console's end) is a rewrite
// too: the search restarts rather than use what it read before.
TEST_F(FindSearch, AnEditRestartsTheSearch) {
    TextBuffer buffer(kTiny);
    buffer.TypeRun("abc panic");
    Finder finder(buffer, kSmallPieces, {"panic", false, false});
    EXPECT_EQ(finder.Count(), 1u);
    buffer.Type('\b');
    buffer.TypeRun("x panic");
    EXPECT_EQ(finder.Count(), 1u);
    EXPECT_EQ(finder.Restarts(), 2);
}

std::string DumpLine(std::string_view bytes) {
    std::string hex(47, ' ');
    std::string ascii(16, ' ');
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (size_t k = 0; k < bytes.size(); ++k) {
        const auto b = static_cast<uint8_t>(bytes[k]);
        hex[3 * k] = kDigits[b >> 4];
        hex[3 * k + 1] = kDigits[b & 15];
        ascii[k] = b < 0x1C ? '.' : static_cast<char>(b);
    }
    return hex + " :" + ascii;
}

// The dump list: full lines, a timestamp line, and the line in progress,
// rewritten in place as its bytes arrive.
TEST_F(FindSearch, BytesAcrossDumpLines) {
    for (const size_t fillers : {size_t{0}, size_t{60}}) {
        SCOPED_TRACE(fillers);
        TextBuffer buffer(kTiny);
        buffer.AppendLine(DumpLine("0123456789abcde\r"));
        buffer.AppendLine(DumpLine("\nhello world...\xDE"));
        buffer.AppendLine("17/12/2026 16:00:00");
        buffer.AppendLine(DumpLine("\xAD\xBE\xEF"));
        for (size_t i = 0; i < fillers; ++i) {
            buffer.AppendLine(DumpLine("filler bytes...."));
        }
        const size_t open = 4 + fillers;
        buffer.AppendLine(DumpLine("\x01\x02"));
        ASSERT_EQ(buffer.Stored().InFile(), fillers > 0);
        struct Case {
            std::string query;
            TextPos from;
            bool backward;
            TextPos start, end;
        } cases[] = {
            {"0D 0A", {0, 0}, false, {0, 45}, {1, 2}},        // across a line break
            {"de ad be ef", {0, 0}, false, {1, 45}, {3, 8}},  // across a timestamp line
            {"DEADBEEF", {open, 0}, true, {1, 45}, {3, 8}},
            {"65 0D0A 68", {3, 0}, true, {0, 42}, {1, 5}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.query);
            Finder finder(buffer, {.openLastLine = true, .piece = 7}, {c.query, false, true});
            ASSERT_TRUE(finder.Valid());
            const std::optional<Answer> answer = finder.Find(c.from, c.backward);
            ASSERT_TRUE(answer && answer->found);
            EXPECT_EQ(answer->start, c.start);
            EXPECT_EQ(answer->end, c.end);
            EXPECT_EQ(finder.Count(), 1u);
        }
        // The line in progress gains the bytes of a match, in place.
        Finder finder(buffer, {.openLastLine = true, .piece = 7}, {"02 03 04", false, true});
        EXPECT_EQ(finder.Count(), 0u);
        buffer.ReplaceLine(static_cast<long>(open), DumpLine("\x01\x02\x03"));
        EXPECT_EQ(finder.Count(), 0u);
        buffer.ReplaceLine(static_cast<long>(open), DumpLine("\x01\x02\x03\x04"));
        EXPECT_EQ(finder.Count(), 1u);
        EXPECT_EQ(finder.Restarts(), 1);  // rewriting the line in progress is no restart
        const std::optional<Answer> answer = finder.Find({0, 0});
        ASSERT_TRUE(answer && answer->found);
        EXPECT_EQ(answer->start, (TextPos{open, 3}));
        EXPECT_EQ(answer->end, (TextPos{open, 11}));
        // Text matches in the dump stay within a line.
        Finder text(buffer, {.openLastLine = true, .piece = 7}, {"hello", false, false});
        EXPECT_EQ(text.Count(), 1u);
    }
}

TEST_F(FindSearch, BytesQueriesMustBeHexPairs) {
    TextBuffer buffer;
    for (const char* bad : {"0", "0G", "0 D", "xyz", " "}) {
        EXPECT_FALSE(Finder(buffer, {}, {bad, false, true}).Valid()) << bad;
    }
    for (const char* good : {"0d", "0D 0a", " DE AD\tBE EF "}) {
        EXPECT_TRUE(Finder(buffer, {}, {good, false, true}).Valid()) << good;
    }
}

// The lines the filter shows: every line holding a match, once, in order,
// kept up to date as text arrives (and as the dump's line in progress
// changes).
TEST_F(FindSearch, MatchingLinesTable) {
    struct Case {
        std::string text;
        FindQuery query;
        std::vector<size_t> lines;
    } cases[] = {
        {"a\r\nb\r\na a\r\nc", {"a", false, false}, {0, 2}},
        {"x\r\nX\r\nxx", {"x", true, false}, {0, 2}},
        {"none\r\nhere", {"q", false, false}, {}},
        {DumpLine("0123456789abcde\r") + "\r\n" + DumpLine("\n"), {"0D0A", false, true}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextBuffer buffer(kTiny);
        buffer.SetText(c.text);
        Finder finder(buffer, {.openLastLine = c.query.bytes, .piece = 7}, c.query);
        finder.Search().SetCollectLines(true);
        EXPECT_EQ(finder.Lines(), c.lines);
    }
    // Incrementally, past the ceiling.
    TextBuffer buffer(kTiny);
    Finder finder(buffer, kSmallPieces, {"err", false, false});
    finder.Search().SetCollectLines(true);
    std::vector<size_t> expected;
    for (size_t i = 0; i < 200; ++i) {
        buffer.TypeRun(i % 7 == 3 ? "an ERR line" : "a fine line");
        buffer.Type('\r');
        if (i % 7 == 3) {
            expected.push_back(i);
        }
        if (i % 50 == 0) {
            EXPECT_EQ(finder.Lines(), expected);
        }
    }
    ASSERT_TRUE(buffer.Stored().InFile());
    EXPECT_EQ(finder.Lines(), expected);
}

}  // namespace
