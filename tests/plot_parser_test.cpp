/*
 * Tests LineParser, which turns bytes fed a run at a time into rows of numbers, one per ended
 * line, handed to a callback. Each run is reduced to the rows as text, the series names, the last
 * note and the count of ended lines, so table cases compare plain strings. The table covers
 * separators, number forms, labels and headers, notes, line ends, control bytes, and the limits of
 * 16 series and of line length. A second test feeds the same inputs split every way and expects
 * the same result. Tests of ParseNumber on single fields and of what Clear forgets close the file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "plot/LineParser.h"

namespace {

// One parser run reduced to plain values. The defaulted == lets the split test compare whole runs
// in one EXPECT_EQ.
struct Parsed {
    std::vector<std::string> rows;  // values by series, "_" for none, trailing ones cut
    std::vector<std::string> names;
    std::string note;
    uint64_t lines = 0;

    bool operator==(const Parsed&) const = default;
};

// Writes a row as the test's strings. A NaN marks a series the line gave no value and is written
// "_", and trailing "_" cells are cut, so {NaN, 5} reads "_ 5" and {4, 3, NaN} reads "4 3". %g
// writes 1e-3 as "0.001" and -0.25E+2 as "-25".
std::string RowText(const LineParser::Row& row) {
    std::vector<std::string> cells;
    for (double value : row) {
        if (std::isnan(value)) {
            cells.push_back("_");
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "%g", value);
            cells.push_back(text);
        }
    }
    while (!cells.empty() && cells.back() == "_") {
        cells.pop_back();
    }
    std::string joined;
    for (const std::string& cell : cells) {
        joined += (joined.empty() ? "" : " ") + cell;
    }
    return joined;
}

// Runs a fresh parser over the feeds in order, one Feed per string, so a case's split into reads
// is kept. The parser's own row count must match the rows the callback saw.
Parsed Parse(const std::vector<std::string>& feeds) {
    LineParser parser;
    Parsed parsed;
    for (const std::string& feed : feeds) {
        parser.Feed(std::span(reinterpret_cast<const uint8_t*>(feed.data()), feed.size()),
                    [&](const LineParser::Row& row) { parsed.rows.push_back(RowText(row)); });
    }
    parsed.names = parser.Names();
    parsed.note = parser.LastNote();
    parsed.lines = parser.Lines();
    EXPECT_EQ(parser.Rows(), parsed.rows.size());
    return parsed;
}

// Numbers(1, 3) gives "1 2 3" and Numbers(1, 3, "v") gives "v1 v2 v3", for use as unlabelled value
// lines or as header lines.
std::string Numbers(int from, int to, const std::string& prefix = "") {
    std::string line;
    for (int i = from; i <= to; ++i) {
        line += (i > from ? " " : "") + prefix + std::to_string(i);
    }
    return line;
}

std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

// "v1:1 v2:2 ... vN:N"
std::string Labelled(int count) {
    std::string line;
    for (int i = 1; i <= count; ++i) {
        line += (i > 1 ? " v" : "v") + std::to_string(i) + ":" + std::to_string(i);
    }
    return line;
}

using Names = std::vector<std::string>;
using Rows = std::vector<std::string>;

struct Case {
    const char* what;
    std::vector<std::string> feeds;
    Rows rows;
    Names names;  // not checked when empty
    std::string note;
    uint64_t lines;
};

// The default names the parser gives to 16 unlabelled series, "series 1" to "series 16".
const Names kSixteen = [] {
    Names names;
    for (int i = 1; i <= 16; ++i) {
        names.push_back("series " + std::to_string(i));
    }
    return names;
}();

const std::vector<Case> kCases = {
    {"commas", {"512,498,1023\n"}, {"512 498 1023"}, {"series 1", "series 2", "series 3"}, "", 1},
    {"runs of blanks, tabs and commas are one separator",
     {"  1 \t2,, 3 ,\r\n"},
     {"1 2 3"},
     {},
     "",
     1},
    {"number forms", {"-3 1e-3 +2 .5 -0.25E+2 7.\n"}, {"-3 0.001 2 0.5 -25 7"}, {}, "", 1},
    {"label:value and label=value",
     {"temp:21.5 hum=40.2\n"},
     {"21.5 40.2"},
     {"temp", "hum"},
     "",
     1},
    {"labels match their series in any order",
     {"a:1 b:2\nb:3 a:4\nb:5\n"},
     {"1 2", "4 3", "_ 5"},
     {"a", "b"},
     "",
     3},
    {"a header line names the series by position",
     {"temp hum\n21.5 40\nhum:7\n"},
     {"21.5 40", "_ 7"},
     {"temp", "hum"},
     "line 1: series named temp, hum",
     3},
    {"a line without a number is skipped and named",
     {"booting...\n"},
     {},
     {},
     "line 1: no number in 'booting...'",
     1},
    {"the note counts lines with separators",
     {Repeat("1\n", 1203) + "booting...\n"},
     Rows(1203, "1"),
     {},
     "line 1,204: no number in 'booting...'",
     1204},
    {"a bad field is dropped, the numbers keep their places among the numbers",
     {"1.2.3 4 12abc 5\n"},
     {"4 5"},
     {},
     "line 1: '1.2.3' is not a number, skipped",
     1},
    {"a label with no number after it",
     {"temp:warm\n"},
     {},
     {},
     "line 1: no number in 'temp:warm'",
     1},
    {"values that are not finite",
     {"nan inf 1e999\n"},
     {},
     {},
     "line 1: no number in 'nan inf 1e999'",
     1},
    {"17 values: the first 16 are plotted, the note comes once",
     {Numbers(1, 17) + "\n" + Numbers(1, 17) + "\n"},
     {Numbers(1, 16), Numbers(1, 16)},
     kSixteen,
     "line 1: more than 16 series; only the first 16 are plotted",
     2},
    {"a 17th label is dropped",
     {Labelled(17) + "\n"},
     {Numbers(1, 16)},
     {},
     "line 1: more than 16 series; only the first 16 are plotted",
     1},
    {"a header of 17 names names 16 once numbers follow",
     {Numbers(1, 17, "v") + "\n" + Numbers(1, 17) + "\n"},
     {Numbers(1, 16)},
     [] {
         // The header's own names, v1 to v16; the 17th has no column to name.
         Names names;
         for (int i = 1; i <= 16; ++i) {
             names.push_back("v" + std::to_string(i));
         }
         return names;
     }(),
     "line 2: more than 16 series; only the first 16 are plotted",
     2},
    {"lines of words take no series; a header waits for numbers by position",
     {"Freeing unused kernel memory\nRun init as init process\ntemp:21.5\n"},
     {"21.5"},
     {"temp"},
     "",
     3},
    {"the last header before the numbers names them",
     {"a b\nBooting Linux\n1 2\n"},
     {"1 2"},
     {"Booting", "Linux"},
     "line 2: series named Booting, Linux",
     3},
    {"CR alone ends lines", {"1\r2\r3\r"}, {"1", "2", "3"}, {}, "", 3},
    {"CR LF is one end, LF CR two", {"1\r\n2\n\r3\r\r"}, {"1", "2", "3"}, {}, "", 5},
    {"CR LF split between two reads is one end", {"1\r", "\n2\n"}, {"1", "2"}, {}, "", 2},
    {"a line is only read once it has ended", {"1 2", " 3"}, {}, {}, "", 0},
    {"colour codes are ignored",
     {"\x1b[32mtemp:\x1b[1;33m21.5\x1b[0m \x1b[Khum:40\r\n"},
     {"21.5 40"},
     {"temp", "hum"},
     "",
     1},
    {"other control bytes are dropped", {std::string("1\a2\0 3\n", 7)}, {"12 3"}, {}, "", 1},
    {"empty lines are skipped without a note", {"\n\n \t\n1\n"}, {"1"}, {}, "", 4},
    {"an overlong line is skipped and the next one read",
     {std::string(5000, '7') + "\n1\n"},
     {"1"},
     {},
     "line 1: longer than 4,096 bytes, skipped",
     2},
};

// Names are compared only when a case gives some.
TEST(PlotParser, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Parsed parsed = Parse(c.feeds);
        EXPECT_EQ(parsed.rows, c.rows);
        if (!c.names.empty()) {
            EXPECT_EQ(parsed.names, c.names);
        }
        EXPECT_EQ(parsed.note, c.note);
        EXPECT_EQ(parsed.lines, c.lines);
    }
}

// The parser takes plain bytes a run at a time; where a read ends must not
// matter, least of all inside a CR LF, an ESC sequence or at the line bound.
TEST(PlotParser, AnySplitOfTheInputGivesTheSameResult) {
    // MaxLineBytes - 1 spaces. Followed by "1", the line is exactly at the bound and is read;
    // followed by "12", it is one byte past and is skipped.
    const std::string atBound(LineParser::MaxLineBytes - 1, ' ');
    const struct {
        const char* what;
        std::string input;
        // Of the whole input, to show that the case takes the path it names.
        Rows rows;
        std::string note;
        uint64_t lines;
    } cases[] = {
        {"CR LF, LF CR and CR alone",
         "1\r\n2\r\n\r\n3\n\r4\n5\r\r\n6\n",
         {"1", "2", "3", "4", "5", "6"},
         "",
         9},
        {"ESC sequences, whole, cut short and broken by a line end",
         "\x1b[32mtemp:\x1b[1;33m21.5\x1b[0m \x1b[Khum:40\r\n\x1b(B5 \x1b\n6\x1b[3\r\n7\x1b[?25h "
         "8\x1b\x1b[m9\n\x1b]0;title\x07 x\n",
         {"21.5 40", "6", "7 89"},
         "line 5: no number in '0;title x'",
         5},
        {"a line exactly at the bound, then one byte past it",
         atBound + "1\r\n" + atBound + "12\r\n3\n",
         {"1", "3"},
         "line 2: longer than 4,096 bytes, skipped",
         3},
        {"ESC sequences and control bytes do not count towards the bound",
         atBound +
             "\x1b[0m\a\x7f"
             "1\n" +
             atBound + "2\x1b[1m3\n",
         {"1"},
         "line 2: longer than 4,096 bytes, skipped",
         2},
        {"a long line of text is quoted in part",
         std::string(5000, 'x') + "\n" + Repeat("x!", 2048) + "\n",
         {},
         "line 2: no number in '" + Repeat("x!", 20) + "...'",
         2},
        {"tabs separate, DEL and other control bytes vanish",
         "1\t2\x7f"
         "3\t\x7f\n\t4\a\t5\x7f\b\n\x7f\t\n",
         {"1 23", "4 5"},
         "",
         3},
        {"UTF-8 in labels, values and text",
         "H\xc3\xb6he temp\xc2\xb0"
         "C\n21 22\nH\xc3\xb6he:3 \xe2\x80\xa6 \xff\n",
         {"21 22", "3"},
         "line 3: '\xe2\x80\xa6' is not a number, skipped",
         3},
        {"text, a header, an overflow of series",
         "booting...\nv1 v2\n" + Numbers(1, 18) + "\n  warm-up  \n",
         {Numbers(1, 16)},
         "line 4: no number in 'warm-up'",
         4},
    };
    std::mt19937 random(31);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // First the whole input in one read is checked against the case, so the split runs below
        // are measured against a result known to take the named path.
        const Parsed whole = Parse({c.input});
        EXPECT_EQ(whole.rows, c.rows);
        EXPECT_EQ(whole.note, c.note);
        EXPECT_EQ(whole.lines, c.lines);

        // Then one byte per read.
        std::vector<std::string> bytes;
        for (char byte : c.input) {
            bytes.emplace_back(1, byte);
        }
        EXPECT_EQ(Parse(bytes), whole) << "byte by byte";

        // Then every cut into two reads; the ASSERT stops the case at the first cut that differs.
        for (size_t cut = 1; cut < c.input.size(); ++cut) {
            ASSERT_EQ(Parse({c.input.substr(0, cut), c.input.substr(cut)}), whole)
                << "cut at " << cut;
        }

        // Then 20 rounds of random pieces. Even rounds use pieces of at most 16 bytes; odd rounds
        // go up to twice the line bound, so whole lines and the bound can fall inside one read.
        // Seed 31 keeps the pieces the same on each run.
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string> pieces;
            for (size_t at = 0; at < c.input.size();) {
                const size_t longest = round % 2 == 0 ? 16 : 2 * LineParser::MaxLineBytes;
                const size_t size = std::uniform_int_distribution<size_t>(1, longest)(random);
                pieces.push_back(c.input.substr(at, size));
                at += size;
            }
            EXPECT_EQ(Parse(pieces), whole) << "random pieces, round " << round;
        }
    }
}

// ParseNumber takes one field and gives a value only for a finite decimal number. Hex, a comma for
// the point, a bare or doubled sign, an exponent without digits, trailing letters, nan, inf and
// 1e400 all give none.
TEST(PlotParser, NumberFieldsTable) {
    const struct {
        const char* text;
        bool valid;
        double value;
    } cases[] = {
        {"21.5", true, 21.5}, {"-3", true, -3},   {"1e-3", true, 1e-3}, {"+2", true, 2},
        {"0", true, 0},       {"", false, 0},     {"+", false, 0},      {"-", false, 0},
        {"+-1", false, 0},    {"1e", false, 0},   {"0x10", false, 0},   {"1,5", false, 0},
        {"nan", false, 0},    {"-inf", false, 0}, {"1e400", false, 0},  {"12abc", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = ParseNumber(c.text);
        ASSERT_EQ(value.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(*value, c.value);
        }
    }
}

TEST(PlotParser, ClearForgetsTheSeriesAndTheirNames) {
    LineParser parser;
    // The text ends in "1 2" with no line end, so a line is pending when Clear runs, and "temp
    // hum" stands as a header before it.
    const std::string text = "x:1 y:2\ntemp hum\nbooting...\n1 2";
    parser.Feed(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                [](const LineParser::Row&) {});
    ASSERT_TRUE(parser.LinePending());
    parser.Clear();
    EXPECT_EQ(parser.Lines(), 0u);
    EXPECT_EQ(parser.LastNote(), "");
    EXPECT_FALSE(parser.LinePending());
    EXPECT_EQ(parser.Names(), Names{});
    // Nor does a header from before the Clear name what follows.
    const std::string after = "3 4\n";
    parser.Feed(std::span(reinterpret_cast<const uint8_t*>(after.data()), after.size()),
                [](const LineParser::Row&) {});
    // Unlabelled values after Clear get default names, not temp and hum.
    EXPECT_EQ(parser.Names(), (Names{"series 1", "series 2"}));
}

}  // namespace
