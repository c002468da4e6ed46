/*
 * Maintains the sparse time points of LineStamps and formats a stamp for display. Stamp adds a
 * point only when the time changes, and Of finds the point in force with one binary search over
 * points sorted by line. DropFront, Truncate and PutInFront rewrite point lines and stamped_ so
 * that the lines that remain keep reading the same times.
 */
#include "text/LineStamps.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

void LineStamps::Stamp(size_t upTo, int64_t ms) {
    if (upTo <= stamped_) {
        return;
    }
    // Stamping up to 3 at time t and then up to 7 at t again leaves the single point {0, t} and
    // stamped_ 7.
    if (points_.empty() || points_.back().ms != ms) {
        points_.push_back({stamped_, ms});
    }
    stamped_ = upTo;
}

int64_t LineStamps::Of(size_t line) const {
    if (line >= stamped_ || points_.empty()) {
        return kNone;
    }
    const auto after = std::upper_bound(points_.begin(), points_.end(), line,
                                        [](size_t l, const Point& p) { return l < p.line; });
    return after == points_.begin() ? kNone : std::prev(after)->ms;
}

void LineStamps::DropFront(size_t count) {
    if (count == 0) {
        return;
    }
    // The point in force at the new first line starts it; those before go.
    const auto after = std::upper_bound(points_.begin(), points_.end(), count,
                                        [](size_t l, const Point& p) { return l < p.line; });
    // With points {0, a}, {3, b}, {8, c} and count 5, {3, b} becomes {5, b}, {0, a} is erased, and
    // the shift below leaves {0, b}, {3, c}.
    if (after != points_.begin()) {
        std::prev(after)->line = count;
        points_.erase(points_.begin(), std::prev(after));
    }
    for (Point& point : points_) {
        point.line -= count;
    }
    stamped_ = stamped_ > count ? stamped_ - count : 0;
}

void LineStamps::Truncate(size_t count) {
    if (count >= stamped_) {
        return;
    }
    while (!points_.empty() && points_.back().line >= count) {
        points_.pop_back();
    }
    stamped_ = count;
}

void LineStamps::PutInFront(LineStamps&& earlier, size_t firstLine) {
    if (stamped_ == 0) {
        // Nothing of this record to keep: lines after earlier's stay unstamped.
        *this = std::move(earlier);
        return;
    }
    std::vector<Point> points = std::move(earlier.points_);
    // Only earlier's stamped lines before firstLine stay; its points from there on are cut.
    const size_t earlierStamped = std::min(earlier.stamped_, firstLine);
    while (!points.empty() && points.back().line >= earlierStamped) {
        points.pop_back();
    }
    if (earlierStamped < firstLine) {
        // Lines between earlier's stamped ones and this record's first line
        // (a line break added between them) take this record's first time.
        points.push_back({earlierStamped, points_.front().ms});
    }
    // Each point moves down by firstLine; one with the same time as the point before it merges
    // into that point.
    for (const Point& point : points_) {
        if (points.empty() || points.back().ms != point.ms) {
            points.push_back({point.line + firstLine, point.ms});
        }
    }
    points_ = std::move(points);
    stamped_ += firstLine;
}

void LineStamps::Clear() {
    points_.clear();
    stamped_ = 0;
}

std::string StampPrefix(int64_t ms, bool date) {
    if (ms == LineStamps::kNone) {
        return {};
    }
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    const int millis = static_cast<int>(ms % 1000);
    if (date) {
        // The results are 26 and 15 characters long, matching StampPrefixLength; localtime_r
        // counts years from 1900 and months from 0, hence the additions.
        std::snprintf(text, sizeof text, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, millis);
    } else {
        std::snprintf(text, sizeof text, "[%02d:%02d:%02d.%03d] ", local.tm_hour, local.tm_min,
                      local.tm_sec, millis);
    }
    return text;
}
