#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// When the lines of a text started, as milliseconds since the epoch: a side
// record beside the text, never part of its bytes.
//
// Kept as points (first line, time) where the time changes, so lines stamped
// together (one received block) cost one point, and a text that is not
// being stamped costs nothing. Lines are stamped in order: Stamp gives a time
// to the lines from Stamped() up to a line count. Appending is O(1), reading
// a line's time O(log points); dropping lines from the start or joining
// records moves the points (O(points)). Nothing throws but allocation.
class LineStamps {
  public:
    static constexpr int64_t kNone = -1;

    // Lines [0, Stamped()) have a time.
    size_t Stamped() const { return stamped_; }
    // Lines [Stamped(), upTo) started at ms; nothing when upTo <= Stamped().
    void Stamp(size_t upTo, int64_t ms);
    // The time line started; kNone for a line not stamped.
    int64_t Of(size_t line) const;
    // The first count lines went; the others move up.
    void DropFront(size_t count);
    // Only the first count lines keep their times (lines went at the end).
    void Truncate(size_t count);
    // earlier's lines come first, with firstLine lines before this record's
    // first line (earlier's stamped lines and any unstamped ones after them).
    void PutInFront(LineStamps&& earlier, size_t firstLine);
    void Clear();

  private:
    struct Point {
        size_t line;
        int64_t ms;
    };
    std::vector<Point> points_;  // by line; each differs in time from the one before
    size_t stamped_ = 0;
};

// The prefix a stamped line is shown with: "[hh:mm:ss.mmm] ", or with date
// "[yyyy-mm-dd hh:mm:ss.mmm] ", in local time; empty for kNone.
std::string StampPrefix(int64_t ms, bool date);
// Its length in characters (each one cell).
constexpr size_t StampPrefixLength(bool date) {
    return date ? 26 : 15;
}
