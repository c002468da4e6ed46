// The record of when lines started: points only where the time changes,
// lines dropped from the start or cut from the end, two records joined, and
// the prefix text.

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "text/LineStamps.h"

namespace {

std::vector<int64_t> All(const LineStamps& stamps, size_t lines) {
    std::vector<int64_t> times;
    for (size_t line = 0; line < lines; ++line) {
        times.push_back(stamps.Of(line));
    }
    return times;
}

constexpr int64_t None = LineStamps::kNone;

// Lines 0-1 at 100, 2-4 at 200, 5 at 300.
LineStamps Sample() {
    LineStamps stamps;
    stamps.Stamp(2, 100);
    stamps.Stamp(2, 150);  // no line started: no time taken
    stamps.Stamp(5, 200);
    stamps.Stamp(6, 300);
    return stamps;
}

}  // namespace

TEST(LineStamps, EachLineHasTheTimeItStartedAt) {
    const LineStamps stamps = Sample();
    EXPECT_EQ(stamps.Stamped(), 6u);
    EXPECT_EQ(All(stamps, 7), (std::vector<int64_t>{100, 100, 200, 200, 200, 300, None}));
    LineStamps same;
    same.Stamp(1, 5);
    same.Stamp(3, 5);
    EXPECT_EQ(All(same, 4), (std::vector<int64_t>{5, 5, 5, None}));
}

TEST(LineStamps, DroppedAndCutLinesTakeTheirTimesAlong) {
    const struct {
        size_t drop;
        std::vector<int64_t> after;
    } drops[] = {
        {0, {100, 100, 200, 200, 200, 300}},       {1, {100, 200, 200, 200, 300, None}},
        {3, {200, 200, 300, None, None, None}},    {5, {300, None, None, None, None, None}},
        {9, {None, None, None, None, None, None}},
    };
    for (const auto& d : drops) {
        LineStamps stamps = Sample();
        stamps.DropFront(d.drop);
        EXPECT_EQ(All(stamps, 6), d.after) << "dropped " << d.drop;
    }
    LineStamps stamps = Sample();
    stamps.Truncate(3);
    EXPECT_EQ(All(stamps, 4), (std::vector<int64_t>{100, 100, 200, None}));
    stamps.Stamp(4, 400);
    EXPECT_EQ(All(stamps, 5), (std::vector<int64_t>{100, 100, 200, 400, None}));
}

TEST(LineStamps, EarlierLinesGoInFront) {
    LineStamps later;
    later.Stamp(2, 500);
    later.Stamp(3, 600);
    // Sample's 6 stamped lines, then a line break's new line: later's first
    // line is line 7, and the line between takes later's first time.
    LineStamps joined = later;
    joined.PutInFront(Sample(), 7);
    EXPECT_EQ(All(joined, 11),
              (std::vector<int64_t>{100, 100, 200, 200, 200, 300, 500, 500, 500, 600, None}));
    // Later's first line goes right after the earlier's stamped lines.
    LineStamps direct = later;
    direct.PutInFront(Sample(), 6);
    EXPECT_EQ(All(direct, 10),
              (std::vector<int64_t>{100, 100, 200, 200, 200, 300, 500, 500, 600, None}));
    // Nothing stamped later: the earlier's record as it was.
    LineStamps empty;
    empty.PutInFront(Sample(), 6);
    EXPECT_EQ(All(empty, 7), All(Sample(), 7));
}

TEST(LineStamps, PrefixesInLocalTime) {
    tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 18;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    local.tm_isdst = -1;
    const int64_t ms = static_cast<int64_t>(mktime(&local)) * 1000 + 7;
    EXPECT_EQ(StampPrefix(ms, false), "[03:04:05.007] ");
    EXPECT_EQ(StampPrefix(ms, true), "[2026-12-18 03:04:05.007] ");
    EXPECT_EQ(StampPrefix(ms, false).size(), StampPrefixLength(false));
    EXPECT_EQ(StampPrefix(ms, true).size(), StampPrefixLength(true));
    EXPECT_EQ(StampPrefix(None, true), "");
}
