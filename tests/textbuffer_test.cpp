#include "text/TextBuffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/StoreTrouble.h"
#include "base/Exception.h"
#include "support/CoreApplication.h"
#include "support/FileSizeLimit.h"
#include "support/ScriptedDialogs.h"
#include "text/ByteSnapshot.h"
#include "text/DiskRoom.h"

using namespace std::string_literals;

namespace {

// Types every byte as a key would, the way received text reaches the console.
void TypeAll(TextBuffer& buffer, std::string_view bytes) {
    for (char c : bytes) {
        buffer.Type(static_cast<uint8_t>(c));
    }
}

TextBuffer Typed(std::string_view bytes) {
    TextBuffer buffer;
    TypeAll(buffer, bytes);
    return buffer;
}

// The failure box of the text store is posted to the event loop.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

}  // namespace

// The console's measurement: lines without an empty last one, and the length
// of the last counted line.
TEST(TextBufferLines, CountSkipsEmptyLastLine) {
    struct Case {
        std::string typed;
        size_t lines, lastLength;
    } cases[] = {
        {"", 0, 0},        {"abc", 1, 3},     {"abc\r", 1, 3},     {"abc\rde", 2, 2},
        {"abc\r\r", 2, 0}, {"abc\r\n", 1, 3}, {"abc\r\nde", 2, 2}, {"ab\r\rd\r", 3, 1},
    };
    for (const Case& c : cases) {
        const TextBuffer buffer = Typed(c.typed);
        EXPECT_EQ(buffer.LineCount(), c.lines) << c.typed;
        const size_t last = buffer.LineCount() == 0 ? 0 : buffer.LineCount() - 1;
        EXPECT_EQ(buffer.LineCount() == 0 ? 0 : buffer.LineLength(last), c.lastLength) << c.typed;
        EXPECT_EQ(buffer.LastCountedLength(), c.lastLength) << c.typed;
    }
}

TEST(TextBufferTyping, LineBreaksAndControlBytes) {
    struct Case {
        std::string typed, text;
    } cases[] = {
        {"a\r\nb", "a\r\nb"},                        // CR LF pair: one line break
        {"a\nb", "a\r\nb"},                          // lone LF: one line break
        {"a\n\rb", "a\r\n\r\nb"},                    // LF then CR: two
        {"a\r\n\nb", "a\r\n\r\nb"},                  // only the LF right after the CR is absorbed
        {"a\r\0\nb"s, "a\r\nb"},                     // NUL in between changes nothing
        {"a\0b"s, "ab"},                             // NUL inserts nothing
        {"ab\bc", "ac"},                             // BS deletes back
        {"ab\r\b\bc", "ac"},                         // BS across a line break joins the lines
        {"\b\ba", "a"},                              // BS at the start does nothing
        {"\x1b[1m\t\x07\x7f", "\x1b[1m\t\x07\x7f"},  // other control bytes stored as they are
        {"\x80\xff\xad"s, "\x80\xff\xad"s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Typed(c.typed).Text(), c.text) << c.typed;
    }
}

TEST(TextBufferTyping, CrLfPairSplitOverTypingStillOneBreak) {
    TextBuffer buffer = Typed("abc\r");
    EXPECT_EQ(buffer.StoredLines(), 2u);
    buffer.Type('\n');
    EXPECT_EQ(buffer.StoredLines(), 2u);
    buffer.Type('\n');
    EXPECT_EQ(buffer.StoredLines(), 3u);
}

TEST(TextBufferEditing, InsertsInTheMiddleAndReplacesSelection) {
    TextBuffer buffer = Typed("abcd\r\nefgh");
    buffer.SetCaret({0, 2});
    buffer.Type('X');
    EXPECT_EQ(buffer.Text(), "abXcd\r\nefgh");
    EXPECT_EQ(buffer.Caret(), (TextPos{0, 3}));

    buffer.Type('\r');
    EXPECT_EQ(buffer.Text(), "abX\r\ncd\r\nefgh");
    EXPECT_EQ(buffer.Caret(), (TextPos{1, 0}));

    // A selection across a line break is replaced by the typed character.
    buffer.Select({1, 1}, {2, 2});
    buffer.Type('Z');
    EXPECT_EQ(buffer.Text(), "abX\r\ncZgh");
    EXPECT_FALSE(buffer.HasSelection());

    // NUL leaves the selection alone; BS deletes it.
    buffer.Select({0, 0}, {0, 2});
    buffer.Type(0);
    EXPECT_TRUE(buffer.HasSelection());
    buffer.Type('\b');
    EXPECT_EQ(buffer.Text(), "X\r\ncZgh");

    buffer.SelectAll();
    buffer.Type('q');
    EXPECT_EQ(buffer.Text(), "q");
    EXPECT_EQ(buffer.LineCount(), 1u);
}

TEST(TextBufferEditing, DeleteForwardJoinsLines) {
    TextBuffer buffer = Typed("ab\rcd");
    buffer.SetCaret({0, 2});
    buffer.DeleteForward();
    EXPECT_EQ(buffer.Text(), "abcd");
    buffer.SetCaret(buffer.End());
    buffer.DeleteForward();
    EXPECT_EQ(buffer.Text(), "abcd");
    buffer.SetCaret({0, 0});
    buffer.DeleteForward();
    EXPECT_EQ(buffer.Text(), "bcd");
}

// The dump list's line operations at their edges.
TEST(TextBufferDumpLines, AppendAfterEmptyOrBrokenTextEndsWithBreak) {
    TextBuffer buffer;
    buffer.AppendLine("one");
    EXPECT_EQ(buffer.Text(), "one\r\n");
    buffer.AppendLine("two");
    EXPECT_EQ(buffer.Text(), "one\r\ntwo\r\n");
    EXPECT_EQ(buffer.LineCount(), 2u);
    buffer.ReplaceLine(static_cast<long>(buffer.LineCount()) - 1, "TWO");
    EXPECT_EQ(buffer.Text(), "one\r\nTWO\r\n");
}

TEST(TextBufferDumpLines, ReplaceMinusOneInEmptyListThenAppendAfterUnbrokenLine) {
    // "Clear All" with a dump line in progress: the rebuilt line becomes the
    // only line, unbroken; later lines are added after a CR LF.
    TextBuffer buffer;
    buffer.ReplaceLine(-1, "41 42");
    EXPECT_EQ(buffer.Text(), "41 42");
    EXPECT_EQ(buffer.LineCount(), 1u);
    buffer.ReplaceLine(0, "41 42 43");
    EXPECT_EQ(buffer.Text(), "41 42 43");
    buffer.AppendLine("44");
    EXPECT_EQ(buffer.Text(), "41 42 43\r\n44");
    buffer.ReplaceLine(static_cast<long>(buffer.LineCount()) - 1, "44 45");
    EXPECT_EQ(buffer.Text(), "41 42 43\r\n44 45");
}

TEST(TextBufferDumpLines, ReplaceLineOutsideTheTextIsARangeError) {
    TextBuffer buffer;
    EXPECT_THROW(buffer.ReplaceLine(1, "x"), ERangeError);
    buffer.AppendLine("a");
    EXPECT_THROW(buffer.ReplaceLine(-1, "x"), ERangeError);
    EXPECT_THROW(buffer.ReplaceLine(2, "x"), ERangeError);
    EXPECT_EQ(buffer.Text(), "a\r\n");
}

TEST(TextBufferDumpLines, ReplaceInTheMiddleKeepsOtherLines) {
    TextBuffer buffer;
    buffer.AppendLine("first");
    buffer.AppendLine("second");
    buffer.AppendLine("third");
    buffer.ReplaceLine(1, "2");
    EXPECT_EQ(buffer.Text(), "first\r\n2\r\nthird\r\n");
    EXPECT_EQ(buffer.Line(2), "third");
}

TEST(TextBufferText, SavedBytesAndOffsets) {
    const TextBuffer buffer = Typed("abc\rde");
    EXPECT_EQ(buffer.Text(), std::string("\x61\x62\x63\x0d\x0a\x64\x65"));
    EXPECT_EQ(buffer.TextLength(), 7u);
    EXPECT_EQ(Typed("").Text(), "");

    EXPECT_EQ(buffer.OffsetOf({1, 1}), 6u);
    EXPECT_EQ(buffer.PosOf(6), (TextPos{1, 1}));
    EXPECT_EQ(buffer.PosOf(4), (TextPos{0, 3}));  // inside the CR LF pair
    EXPECT_EQ(buffer.PosOf(99), (TextPos{1, 2}));
    EXPECT_EQ(buffer.TextBetween(2, 6), "c\r\nd");
}

TEST(TextBufferText, SetTextReadsEveryKindOfLineBreak) {
    TextBuffer buffer;
    buffer.SetText("a\r\nb\nc\rd");
    EXPECT_EQ(buffer.Text(), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(buffer.LineCount(), 4u);
}

// The widest line decides the horizontal scroll range.
TEST(TextBufferText, WidestLineFollowsEdits) {
    TextBuffer buffer = Typed("abcdef\rxy");
    EXPECT_EQ(buffer.WidestLine(), 6u);
    buffer.SetCaret({0, 6});
    buffer.DeleteBackward();
    buffer.DeleteBackward();
    EXPECT_EQ(buffer.WidestLine(), 4u);
    buffer.SetCaret(buffer.End());
    TypeAll(buffer, "12345");
    EXPECT_EQ(buffer.WidestLine(), 7u);
    buffer.Clear();
    EXPECT_EQ(buffer.WidestLine(), 0u);
}

// Lines added at the end for a while (the terminal's screen rows under a
// find) go again, the text and its widest line as they were.
TEST(TextBufferText, AddedLinesGoAgainWithTheWidestAsBefore) {
    TextBuffer buffer = Typed("abcdef\rxy\r");
    const size_t widest = buffer.WidestLine();
    buffer.Select({0, 1}, {0, 2});
    buffer.TypeRunAtEnd("abcdef");
    buffer.TypeAtEnd('\r');
    buffer.TypeRunAtEnd("0123456789");
    buffer.EraseAddedLines(2, widest);
    EXPECT_EQ(buffer.Text(), "abcdef\r\nxy\r\n");
    EXPECT_EQ(buffer.WidestLine(), 6u);
    EXPECT_EQ(buffer.SelectionStart(), buffer.End());
    EXPECT_FALSE(buffer.HasSelection());
}

// Colours are kept beside the bytes as change points: text in the default pen
// adds none, and every edit keeps each byte's attributes.
TEST(TextBufferAttributes, FollowTheBytesThroughEdits) {
    TextAttr red;
    red.foreground = TextAttr::Indexed(1);
    TextAttr green;
    green.foreground = TextAttr::Indexed(2);

    TextBuffer plain = Typed(std::string(10000, 'x') + "\r\nabc\b");
    EXPECT_TRUE(plain.Attributes().Empty());

    TextBuffer buffer;
    buffer.SetPen(red);
    TypeAll(buffer, "ab\r\ncd");
    buffer.SetPen({});
    TypeAll(buffer, "ef");
    EXPECT_EQ(buffer.AttrAt({0, 1}), red);
    EXPECT_EQ(buffer.AttrAt({1, 0}), red);
    EXPECT_EQ(buffer.AttrAt({1, 2}), TextAttr{});
    EXPECT_EQ(buffer.AttrRunEnd({1, 0}), 2u);
    EXPECT_EQ(buffer.AttrRunEnd({1, 2}), 4u);
    EXPECT_EQ(buffer.Attributes().Points(), 2u);

    // Deleting the default text at the end drops its change point.
    TypeAll(buffer, "\b\b");
    EXPECT_EQ(buffer.Attributes().Points(), 1u);

    // A character typed in the middle takes the pen; its neighbours keep theirs.
    buffer.SetCaret({1, 1});
    buffer.SetPen(green);
    buffer.Type('X');
    EXPECT_EQ(buffer.Text(), "ab\r\ncXd");
    EXPECT_EQ(buffer.AttrAt({1, 0}), red);
    EXPECT_EQ(buffer.AttrAt({1, 1}), green);
    EXPECT_EQ(buffer.AttrAt({1, 2}), red);

    // Deleting across the runs leaves each remaining byte as it was.
    buffer.Select({0, 1}, {1, 2});
    buffer.DeleteSelection();
    EXPECT_EQ(buffer.Text(), "ad");
    EXPECT_EQ(buffer.AttrAt({0, 0}), red);
    EXPECT_EQ(buffer.AttrAt({0, 1}), red);
    EXPECT_EQ(buffer.Attributes().Points(), 1u);

    buffer.Clear();
    EXPECT_TRUE(buffer.Attributes().Empty());
    EXPECT_EQ(buffer.Pen(), green);
}

// With tab stops, a TAB covers the cells up to the next multiple of 8; the
// columns still count it as one character.
TEST(TextBufferCells, TabsReachTheNextStop) {
    struct Case {
        std::string typed;
        size_t tabWidth;
        size_t cells;  // of the last line
    } cases[] = {
        {"a\tb", 8, 9}, {"abcdefg\t", 8, 8}, {"abcdefgh\t", 8, 16},  {"\t\t", 8, 16},
        {"a\tb", 0, 3}, {"a\t\b", 8, 1},     {"x\t\r\n\t\by", 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        TextBuffer buffer;
        buffer.SetTabWidth(c.tabWidth);
        TypeAll(buffer, c.typed);
        const size_t last = buffer.StoredLines() - 1;
        EXPECT_EQ(buffer.LineCells(last), c.cells);
        EXPECT_EQ(buffer.CellOf(buffer.End()), c.cells);
    }

    TextBuffer buffer;
    buffer.SetTabWidth(8);
    TypeAll(buffer, "\t\tx\r\nab\tc");
    EXPECT_EQ(buffer.LineCells(0), 17u);
    EXPECT_EQ(buffer.WidestLine(), 17u);
    EXPECT_EQ(buffer.CellOf({1, 2}), 2u);
    EXPECT_EQ(buffer.CellOf({1, 3}), 8u);
    EXPECT_EQ(buffer.ColumnAtCell(1, 5), 2u);   // inside the TAB
    EXPECT_EQ(buffer.ColumnAtCell(1, 8), 3u);   // the c
    EXPECT_EQ(buffer.ColumnAtCell(1, 40), 4u);  // past the end
    // Editing the widest line lets a narrower one become the widest.
    buffer.SetCaret({0, 1});
    buffer.DeleteBackward();
    EXPECT_EQ(buffer.WidestLine(), 9u);
    EXPECT_EQ(buffer.Text(), "\tx\r\nab\tc");

    // The dump list's line operations keep the cells of the last line too.
    TextBuffer list;
    list.SetTabWidth(8);
    list.AppendLine("a\tb");
    EXPECT_EQ(list.CellOf(list.End()), 0u);
    EXPECT_EQ(list.WidestLine(), 9u);
    list.ReplaceLine(1, "\t");
    EXPECT_EQ(list.CellOf(list.End()), 8u);
}

namespace {

// A text that leaves memory after its first kilobyte, grows its file 4 KB at
// a time and marks a line start every 3 lines or 40 bytes: a few kilobytes of
// text cross every boundary the default limits put megabytes apart.
const TextBuffer::Limits kTiny{{.memoryCeiling = 1024, .fileStep = 4096},
                               {.lines = 3, .bytes = 40}};

std::string ConsoleLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "line " + std::to_string(i) + " " +
                std::string(40 + i % 37, static_cast<char>('a' + i % 26)) + "\r\n";
    }
    return text;
}

// Everything a reader can see of a text, line by line and character by
// character, must be the same in both.
void ExpectSameText(const TextBuffer& actual, const TextBuffer& expected) {
    ASSERT_EQ(actual.Text(), expected.Text());
    ASSERT_EQ(actual.StoredLines(), expected.StoredLines());
    EXPECT_EQ(actual.LineCount(), expected.LineCount());
    EXPECT_EQ(actual.LastCountedLength(), expected.LastCountedLength());
    EXPECT_EQ(actual.ByteCount(), expected.ByteCount());
    EXPECT_EQ(actual.TextLength(), expected.TextLength());
    EXPECT_EQ(actual.WidestLine(), expected.WidestLine());
    EXPECT_EQ(actual.End(), expected.End());
    EXPECT_EQ(actual.Caret(), expected.Caret());
    // Lines are found from the one read before (forwards or backwards) or
    // from the index (jumping about): read them all in each way.
    const size_t lines = actual.StoredLines();
    for (size_t k = 0; k < lines; ++k) {
        ASSERT_EQ(actual.Line(k), expected.Line(k)) << "line " << k;
        const size_t jump = k * 7919 % lines;
        ASSERT_EQ(actual.Line(jump), expected.Line(jump)) << "line " << jump;
    }
    for (size_t i = lines; i-- > 0;) {
        ASSERT_EQ(actual.Line(i), expected.Line(i)) << "line " << i;
        ASSERT_EQ(actual.LineLength(i), expected.LineLength(i)) << "line " << i;
        ASSERT_EQ(actual.LineCells(i), expected.LineCells(i)) << "line " << i;
        for (size_t column = 0; column <= actual.LineLength(i); ++column) {
            const TextPos pos{i, column};
            ASSERT_EQ(actual.OffsetOf(pos), expected.OffsetOf(pos)) << i << ":" << column;
            ASSERT_EQ(actual.CellOf(pos), expected.CellOf(pos)) << i << ":" << column;
            ASSERT_EQ(actual.AttrAt(pos), expected.AttrAt(pos)) << i << ":" << column;
            ASSERT_EQ(actual.AttrRunEnd(pos), expected.AttrRunEnd(pos)) << i << ":" << column;
        }
    }
    const size_t length = actual.TextLength();
    for (size_t offset = 0; offset <= length + 2; ++offset) {
        ASSERT_EQ(actual.PosOf(offset), expected.PosOf(offset)) << offset;
    }
    for (const auto& [from, to] :
         {std::pair{size_t{0}, length}, {1, length - 1}, {length / 3, 2 * length / 3}}) {
        EXPECT_EQ(actual.TextBetween(from, to), expected.TextBetween(from, to))
            << from << "-" << to;
    }
}

// A cache folder of the test's own (XDG_CACHE_HOME), removed afterwards.
class TextStore : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "textstore-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        cache_ = pattern;
        if (const char* previous = std::getenv("XDG_CACHE_HOME")) {
            previous_ = previous;
        }
        setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    }
    void TearDown() override {
        if (previous_) {
            setenv("XDG_CACHE_HOME", previous_->c_str(), 1);
        } else {
            unsetenv("XDG_CACHE_HOME");
        }
        std::filesystem::remove_all(cache_);
    }

    // Store files this process holds open, wherever they are.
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
    std::optional<std::string> previous_;
};

}  // namespace

// The console's and the dump list's work on a text that moves to its file
// part way, against the same work on a text that stays in memory.
TEST_F(TextStore, TextInTheFileReadsAsTextInMemory) {
    TextAttr red;
    red.foreground = TextAttr::Indexed(1);
    TextAttr green;
    green.foreground = TextAttr::Indexed(2);
    struct Case {
        const char* name;
        std::function<void(TextBuffer&)> work;
    } cases[] = {
        {"console lines", [](TextBuffer& b) { TypeAll(b, ConsoleLines(60) + "partial"); }},
        {"empty lines, then backspace over the last breaks and more lines",
         [](TextBuffer& b) {
             TypeAll(b, std::string(3000, '\r') + "tail\b\b\b\b\b\b" + ConsoleLines(5));
         }},
        {"dump lines, each rewritten as it grows",
         [](TextBuffer& b) {
             for (int i = 0; i < 150; ++i) {
                 b.AppendLine(std::string(i % 70, static_cast<char>('a' + i % 26)));
                 b.ReplaceLine(static_cast<long>(b.LineCount()) - 1, "41 42 " + std::to_string(i));
             }
         }},
        {"edits in the middle",
         [](TextBuffer& b) {
             TypeAll(b, ConsoleLines(40));
             b.SetCaret({5, 3});
             b.Type('\r');
             b.Select({7, 2}, {30, 10});
             b.Type('Z');
             b.SetCaret({2, 0});
             b.DeleteBackward();
             b.SetCaret({3, b.LineLength(3)});
             b.DeleteForward();
             b.Select({1, 1}, {1, 4});
             b.Type('\b');
             b.ReplaceLine(4, "a\r\nb\nc");
             b.SetCaret(b.End());
             TypeAll(b, "end\r\n");
         }},
        {"colours and tabs",
         [&](TextBuffer& b) {
             b.SetTabWidth(8);
             for (int i = 0; i < 40; ++i) {
                 b.SetPen(i % 3 == 0 ? red : TextAttr{});
                 TypeAll(b, "a\tbc\t" + std::to_string(i) + std::string(i, 'w') + "\r\n");
             }
             b.SetCaret({10, 2});
             b.SetPen(green);
             b.Type('G');
             b.SetCaret(b.End());
             TypeAll(b, "x\t\b\b");
         }},
        {"whole text set, then selected and typed over",
         [](TextBuffer& b) {
             b.SetText("a\r\nb\nc\rd" + ConsoleLines(50));
             b.SelectAll();
             b.Type('q');
             b.SetText(std::string(1500, 'y') + "\r" + std::string(1500, 'z'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextBuffer stored(kTiny);
        TextBuffer expected;
        c.work(stored);
        c.work(expected);
        EXPECT_EQ(OpenStoreFiles(), 1u);
        ExpectSameText(stored, expected);
    }
    // The file is unlinked as soon as it is made: nothing is ever left behind.
    EXPECT_TRUE(std::filesystem::is_empty(cache_ + "/tarnvale"));
}

TEST_F(TextStore, ClearGivesTheFileBack) {
    TextBuffer buffer(kTiny);
    TypeAll(buffer, ConsoleLines(40));
    EXPECT_EQ(OpenStoreFiles(), 1u);
    buffer.Clear();
    EXPECT_EQ(OpenStoreFiles(), 0u);
    EXPECT_TRUE(buffer.Empty());
    EXPECT_EQ(buffer.StoredLines(), 1u);

    buffer.SetText(ConsoleLines(40));
    EXPECT_EQ(OpenStoreFiles(), 1u);
    buffer.SetText("small");  // a new text starts in memory again
    EXPECT_EQ(OpenStoreFiles(), 0u);
    EXPECT_EQ(buffer.Text(), "small");

    {
        TextBuffer moved = Typed("");
        TypeAll(buffer, ConsoleLines(40));
        moved = TextBuffer(kTiny);
        EXPECT_EQ(OpenStoreFiles(), 1u);
    }
    buffer = TextBuffer(kTiny);
    EXPECT_EQ(OpenStoreFiles(), 0u);
}

// A cache folder that cannot be written, and a disk that fills up while the
// text is in its file: the text stays whole in memory, and the user hears of
// it once for the whole run.
TEST_F(TextStore, WithoutItsFileTheTextStaysInMemoryAndTheUserIsToldOnce) {
    ScopedScriptedDialogs dialogs;
    ReportStoreTroubleInErrorBox();
    const std::string lines = ConsoleLines(150);  // about 10 KB
    TextBuffer expected = Typed(lines);

    setenv("XDG_CACHE_HOME", "/dev/null/cache", 1);
    for (int i = 0; i < 2; ++i) {
        TextBuffer unwritable(kTiny);
        TypeAll(unwritable, lines);
        EXPECT_EQ(OpenStoreFiles(), 0u);
        ExpectSameText(unwritable, expected);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs->Errors(), QStringList{"The text cannot be kept in the cache folder "
                                             "\"/dev/null/cache/tarnvale\": Not a directory. It "
                                             "is kept in memory instead."});

    setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    TextBuffer full(kTiny);
    TypeAll(full, lines.substr(0, 2000));
    EXPECT_EQ(OpenStoreFiles(), 1u);
    {
        ScopedFileSizeLimit limit(4096);  // the file is 4096 bytes: it cannot grow
        TypeAll(full, lines.substr(2000));
    }
    EXPECT_EQ(OpenStoreFiles(), 0u);
    ExpectSameText(full, expected);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs->Errors().size(), 1);
}

// A text kept in memory because its file failed grows past the first 2 MB,
// where its memory asks for huge pages, and past its ceiling, whole: both
// when the folder refuses the file and when the file stops growing part way.
TEST_F(TextStore, AFailedFileKeepsEveryByteOfALargeTextInMemory) {
    const TextBuffer::Limits limits{{.memoryCeiling = size_t{4} << 20, .fileStep = size_t{1} << 20},
                                    {}};
    std::string lines;
    for (int i = 0; lines.size() < (size_t{12} << 20); ++i) {
        lines += "line " + std::to_string(i) + " " + std::string(40 + i % 37, 'x') + "\r\n";
    }
    struct Case {
        const char* name;
        const char* cache;  // XDG_CACHE_HOME, or nullptr for the test's own
        rlim_t fileLimit;   // how far the file may grow
    } cases[] = {
        {"the folder cannot be written", "/dev/null/cache", RLIM_INFINITY},
        {"the file stops growing at 6 MB", nullptr, rlim_t{6} << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("XDG_CACHE_HOME", c.cache != nullptr ? c.cache : cache_.c_str(), 1);
        TextBuffer buffer(limits);
        {
            ScopedFileSizeLimit limit(c.fileLimit);
            TypeAll(buffer, lines);
        }
        EXPECT_EQ(OpenStoreFiles(), 0u);
        EXPECT_EQ(buffer.TextLength(), lines.size());
        EXPECT_TRUE(buffer.Text() == lines);
        TypeAll(buffer, "more");
        EXPECT_TRUE(buffer.Text() == lines + "more");
    }
}

// A snapshot reads the stored bytes as they were when it was taken, whatever
// the text does afterwards: grow in memory, move to its file and grow there,
// fall back to memory, change its last line, shrink, be cleared or destroyed;
// and it does so on another thread while the text changes.
TEST_F(TextStore, ASnapshotKeepsTheBytesOfItsMomentWhileTheTextChanges) {
    const TextBuffer::Limits limits{{.memoryCeiling = 64 << 10, .fileStep = 64 << 10}, {}};
    const std::string lines = ConsoleLines(400);  // about 25 KB
    struct Case {
        const char* name;
        std::function<void(std::optional<TextBuffer>&)> change;
    } cases[] = {
        {"grows in memory, then moves to its file and grows there",
         [&](auto& b) { TypeAll(*b, lines + lines + lines + lines + lines + lines); }},
        {"its last line rewritten, lines deleted, then more",
         [&](auto& b) {
             b->ReplaceLine(static_cast<long>(b->LineCount()) - 1, "rewritten");
             for (int i = 0; i < 3000; ++i) {
                 b->DeleteBackward();
             }
             TypeAll(*b, lines);
         }},
        {"its file stops growing: back to memory",
         [&](auto& b) {
             ScopedFileSizeLimit limit(128 << 10);
             TypeAll(*b, lines + lines + lines + lines + lines + lines + lines + lines);
         }},
        {"set to a new text", [&](auto& b) { b->SetText("new"); }},
        {"cleared", [](auto& b) { b->Clear(); }},
        {"destroyed", [](auto& b) { b.reset(); }},
    };
    for (const bool inFile : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inFile ? ", from its file" : ", from memory"));
            std::optional<TextBuffer> buffer(limits);
            TypeAll(*buffer, inFile ? lines + lines + lines : lines);
            std::string stored = buffer->Text();
            for (size_t at; (at = stored.find("\r\n")) != std::string::npos;) {
                stored.replace(at, 2, "\n");
            }
            const std::shared_ptr<ByteSnapshot> snapshot = buffer->Snapshot();
            ASSERT_NE(snapshot, nullptr);
            EXPECT_EQ(buffer->Snapshot(), nullptr);  // one at a time
            // Read in small pieces on another thread while the text changes.
            std::string read(snapshot->Size(), '\0');
            std::thread reader([&] {
                for (size_t at = 0; at < read.size(); at += 100) {
                    snapshot->Read(at, read.data() + at, 100);
                }
            });
            c.change(buffer);
            reader.join();
            EXPECT_TRUE(read == stored);
            std::string again(snapshot->Size(), '\0');
            EXPECT_EQ(snapshot->Read(0, again.data(), again.size() + 10), stored.size());
            EXPECT_TRUE(again == stored);
        }
    }
}

// The dump list rewrites its last line at the same width for every byte; that
// rewrite must leave what any other rewrite leaves. A tab width (there is no
// TAB in these texts) sends the second buffer the general way.
TEST(TextBufferDumpLines, SameWidthRewriteOfTheLastLineMatchesTheGeneralWay) {
    TextBuffer quick;
    TextBuffer general;
    general.SetTabWidth(8);
    const auto both = [&](const std::function<void(TextBuffer&)>& change) {
        change(quick);
        change(general);
        ExpectSameText(quick, general);
        ASSERT_EQ(quick.Anchor(), general.Anchor());
    };
    const auto last = [](const TextBuffer& b) { return static_cast<long>(b.LineCount()) - 1; };
    both([&](TextBuffer& b) { b.ReplaceLine(-1, "41 .."); });  // a line with no break after it
    both([&](TextBuffer& b) { b.ReplaceLine(last(b), "41 42"); });
    both([](TextBuffer& b) { b.SetText(""); });
    both([](TextBuffer& b) { b.AppendLine("a much wider first line than the rest"); });
    both([](TextBuffer& b) { b.AppendLine("41 .. .."); });
    both([&](TextBuffer& b) { b.ReplaceLine(last(b), "41 42 .."); });
    both([](TextBuffer& b) { b.Select({0, 2}, {0, 5}); });
    both([&](TextBuffer& b) { b.ReplaceLine(last(b), "41 42 43"); });
    both([&](TextBuffer& b) { b.ReplaceLine(last(b), "41 42"); });  // narrower
    both([](TextBuffer& b) { b.AppendLine("44 .. .."); });
    both([&](TextBuffer& b) { b.ReplaceLine(last(b), "44 45 .."); });
    both([&](TextBuffer& b) { b.ReplaceLine(0, "a much wider first line than the res!"); });
    EXPECT_EQ(quick.Line(2), "44 45 ..");
}

// Carriage returns typed as one call leave what typing them one by one
// leaves: at the end, and with the insertion point or a selection elsewhere,
// in a text that moves to its file on the way.
TEST_F(TextStore, BreaksTypedAtOnceLeaveWhatTypingThemOneByOneLeaves) {
    struct Case {
        const char* name;
        std::function<void(TextBuffer&)> before;
        size_t count;
        bool atEnd;
    };
    const Case cases[] = {
        {"at the end", [](TextBuffer&) {}, 5000, true},
        {"after a CR, then LF", [](TextBuffer& b) { b.TypeAtEnd('\r'); }, 3, true},
        {"a selection elsewhere",
         [](TextBuffer& b) {
             b.Select({1, 2}, {3, 1});
         },
         7, true},
        {"typing at the insertion point",
         [](TextBuffer& b) {
             b.SetCaret({2, 3});
         },
         4, false},
        {"over a selection",
         [](TextBuffer& b) {
             b.Select({1, 2}, {3, 1});
         },
         2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextBuffer once(kTiny);
        TextBuffer oneByOne(kTiny);
        for (TextBuffer* buffer : {&once, &oneByOne}) {
            TypeAll(*buffer, ConsoleLines(12) + "open");
            c.before(*buffer);
        }
        for (size_t i = 0; i < c.count; ++i) {
            if (c.atEnd) {
                oneByOne.TypeAtEnd('\r');
            } else {
                oneByOne.Type('\r');
            }
        }
        if (c.atEnd) {
            once.TypeBreaksAtEnd(c.count);
            once.TypeAtEnd('\n');
            oneByOne.TypeAtEnd('\n');
            once.TypeRunAtEnd("after");
            oneByOne.TypeRunAtEnd("after");
        } else {
            once.TypeBreaks(c.count);
        }
        ExpectSameText(once, oneByOne);
        EXPECT_EQ(once.Anchor(), oneByOne.Anchor());
    }
}

namespace {

// A file system of 100 GiB that keeps 10% free and has 12 KiB beyond that
// for the text store's files: those of the texts watched, as the store grows
// them.
class SmallDisk {
  public:
    static constexpr uint64_t kTotal = uint64_t{100} << 30;
    static constexpr uint64_t kRoom = 12 << 10;

    SmallDisk() {
        DiskRoom::SetKeep(0, 10);
        DiskRoom::SetProbe([this](const std::string&) {
            uint64_t used = 0;
            for (const TextBuffer* text : watched) {
                used += text->Stored().FileBytes();
            }
            return DiskRoom::Space{kTotal, kTotal / 10 + kRoom - used};
        });
        DiskRoom::SetDropReport([this](const std::string& text) { told.push_back(text); });
    }
    ~SmallDisk() {
        DiskRoom::SetProbe({});
        DiskRoom::SetDropReport({});
        DiskRoom::SetKeep(DiskRoom::DefaultKeepGiB, DiskRoom::DefaultKeepPercent);
    }

    std::vector<const TextBuffer*> watched;
    std::vector<std::string> told;
};

// The number of the first line of text typed from ConsoleLines.
int FirstLineNumber(const TextBuffer& text) {
    return std::stoi(std::string(text.Line(0).substr(5)));
}

}  // namespace

// Past the room the file system may give, the file stops growing and the
// text drops its oldest whole lines instead: what is kept reads exactly as
// those lines typed afresh, a selection keeps its text (or goes, with the
// lines it was in), and the user is told once.
TEST_F(TextStore, PastTheRoomOnDiskTheOldestLinesGoAndTheUserIsToldOnce) {
    SmallDisk disk;
    TextBuffer text(kTiny);
    disk.watched.push_back(&text);
    const std::string lines = ConsoleLines(2000);  // about 140 KB
    const auto typeUntil = [&](size_t& at, const std::function<bool()>& done) {
        for (; at < lines.size() && !done(); ++at) {
            text.TypeAtEnd(static_cast<uint8_t>(lines[at]));
            ASSERT_LE(text.Stored().FileBytes(), SmallDisk::kRoom);
        }
    };
    size_t at = 0;
    typeUntil(at, [&] { return !disk.told.empty(); });
    ASSERT_EQ(disk.told.size(), 1u);
    EXPECT_EQ(disk.told[0], "The oldest text was dropped to keep 10 GiB free on " + cache_ +
                                "/tarnvale; Log to File keeps everything");

    // A line near the end is kept by the next drop; the first line is not.
    const size_t kept = text.LineCount() - 2;  // the last whole line
    const std::string keptText(text.Line(kept));
    text.Select({kept, 2}, {kept, keptText.size() - 1});
    const int first = FirstLineNumber(text);
    typeUntil(at, [&] { return FirstLineNumber(text) != first; });
    EXPECT_EQ(
        text.TextBetween(text.OffsetOf(text.SelectionStart()), text.OffsetOf(text.SelectionEnd())),
        keptText.substr(2, keptText.size() - 3));
    text.Select({0, 1}, {1, 1});
    const int second = FirstLineNumber(text);
    typeUntil(at, [&] { return FirstLineNumber(text) != second; });
    EXPECT_FALSE(text.HasSelection());
    EXPECT_EQ(text.Caret(), TextPos{});

    typeUntil(at, [] { return false; });
    EXPECT_EQ(disk.told.size(), 1u);
    const size_t from = lines.find("line " + std::to_string(FirstLineNumber(text)) + " ");
    TextBuffer expected = Typed(lines.substr(from));
    text.SetCaret(text.End());
    ExpectSameText(text, expected);
}

// A snapshot being read keeps its bytes where they are: the file grows past
// the room while it is held, and the oldest lines go once it is let go.
TEST_F(TextStore, ASnapshotBeingReadHoldsTheDropBack) {
    SmallDisk disk;
    TextBuffer text(kTiny);
    disk.watched.push_back(&text);
    const std::string lines = ConsoleLines(600);
    TypeAll(text, lines.substr(0, 8000));
    std::shared_ptr<ByteSnapshot> snapshot = text.Snapshot();
    ASSERT_NE(snapshot, nullptr);
    const std::string taken(text.Stored().View());
    TypeAll(text, lines.substr(8000, 20000));
    EXPECT_GT(text.Stored().FileBytes(), SmallDisk::kRoom);
    EXPECT_EQ(FirstLineNumber(text), 0);
    std::string read(snapshot->Size(), '\0');
    snapshot->Read(0, read.data(), read.size());
    EXPECT_EQ(read, taken);
    snapshot.reset();
    TypeAll(text, lines.substr(28000));
    EXPECT_NE(FirstLineNumber(text), 0);
}

namespace {

// Types text in the pens its digits name: "1" red, "2" green, "0" the
// default; every other byte is typed as a device sends it.
void TypeColoured(TextBuffer& buffer, std::string_view text) {
    for (const char c : text) {
        if (c >= '0' && c <= '2') {
            TextAttr pen;
            if (c != '0') {
                pen.foreground = TextAttr::Indexed(c - '0');
            }
            buffer.SetPen(pen);
        } else {
            buffer.TypeAtEnd(static_cast<uint8_t>(c));
        }
    }
}

}  // namespace

// A cleared text comes back in front of what came since, as if it had never
// gone: its bytes, lines and colours, a line break where its last line was
// not empty, and the insertion point and the selection on their text.
TEST_F(TextStore, ClearedTextComesBackInFrontOfTheNewText) {
    const struct {
        const char* name;
        std::string cleared;
        std::string since;
        std::string whole;  // what typing all of it gives
    } cases[] = {
        {"nothing came since", "1boot\r\n0log", "", "1boot\r\n0log"},
        {"a prompt, then output", "1boot\r\n0~ # ", "2ls\r\n0", "1boot\r\n0~ # \r\n2ls\r\n0"},
        {"a broken last line", "abc\r\n", "de", "abc\r\nde"},
        {"colour runs across lines", "1a\r\nb2c\r\n", "d1e\r\nf0g", "1a\r\nb2c\r\nd1e\r\nf0g"},
        {"empty lines", "\r\n\r\n", "\r\nx", "\r\n\r\n\r\nx"},
    };
    for (const TextBuffer::Limits& limits : {TextBuffer::Limits{}, kTiny}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TextBuffer text(limits);
            text.SetTabWidth(8);
            TypeColoured(text, c.cleared);
            const TextAttr pen = text.Pen();
            TextBuffer cleared = text.TakeText();
            EXPECT_TRUE(text.Empty());
            EXPECT_TRUE(text.Attributes().Empty());
            EXPECT_EQ(text.Pen(), pen);
            TypeColoured(text, c.since);
            const uint64_t rewrites = text.Rewrites();
            text.PutInFront(std::move(cleared));
            EXPECT_NE(text.Rewrites(), rewrites);
            TextBuffer expected(limits);
            expected.SetTabWidth(8);
            TypeColoured(expected, c.whole);
            ExpectSameText(text, expected);
            EXPECT_EQ(text.Pen(), expected.Pen());
        }
    }
}

// The selection made after the clear keeps its text when the cleared text
// comes back; typing at the end goes on where it was.
TEST(TextBufferClearing, SelectionAndTypingGoOnAfterTheTextComesBack) {
    TextBuffer text = Typed("one\r\ntwo");
    TextBuffer cleared = text.TakeText();
    TypeAll(text, "abc\r\ndef");
    text.Select({0, 1}, {1, 2});
    text.PutInFront(std::move(cleared));
    EXPECT_EQ(text.Text(), "one\r\ntwo\r\nabc\r\ndef");
    EXPECT_EQ(text.Anchor(), (TextPos{2, 1}));
    EXPECT_EQ(text.Caret(), (TextPos{3, 2}));
    text.TypeAtEnd('\r');
    text.TypeAtEnd('\n');
    text.TypeAtEnd('g');
    EXPECT_EQ(text.Text(), "one\r\ntwo\r\nabc\r\ndef\r\ng");
}

// A text that has moved to its file stays there when cleared and when it
// comes back: the same file, never copied into memory; only the text that
// came since is written onto its end.
TEST_F(TextStore, ClearedTextStaysInItsFile) {
    const std::string lines = ConsoleLines(200);
    TextBuffer text(kTiny);
    TypeAll(text, lines);
    ASSERT_TRUE(text.Stored().InFile());
    const int file = text.Stored().File();
    const char* bytes = text.Stored().Data();
    TextBuffer cleared = text.TakeText();
    EXPECT_EQ(cleared.Stored().File(), file);
    EXPECT_EQ(cleared.Stored().Data(), bytes);
    EXPECT_FALSE(text.Stored().InFile());
    TypeAll(text, "new\r\n");
    text.PutInFront(std::move(cleared));
    EXPECT_EQ(text.Stored().File(), file);
    EXPECT_EQ(text.Text(), lines + "new\r\n");
}
