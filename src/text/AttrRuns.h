#pragma once

#include <cstddef>
#include <vector>

#include "text/TextAttr.h"

// The attributes of a text's bytes, stored only where they change: a list of
// (offset, attributes) points, each in force from its byte offset up to the
// next point. Text before the first point, and all text of a list without
// points, is in the default attributes, so plain text costs nothing.
//
// Offsets count the text's bytes (a line break is no byte). The list stays
// minimal: no point repeats the attributes before it, none lies at or past
// the end of the text. Appending at the end is O(1); a change elsewhere moves
// the points after it (O(points)). Nothing throws but allocation.
class AttrRuns {
  public:
    bool Empty() const { return points_.empty(); }
    size_t Points() const { return points_.size(); }

    // The attributes of the byte at offset.
    TextAttr At(size_t offset) const;
    // The offset of the first change after offset; npos when none follows.
    size_t NextChange(size_t offset) const;

    // The attributes in force at the end: what text appended now would
    // continue.
    TextAttr AtEnd() const { return points_.empty() ? TextAttr{} : points_.back().attr; }

    // The byte about to be appended at offset (the current end of the text)
    // takes attr.
    void Append(size_t offset, const TextAttr& attr) {
        if (attr != AtEnd()) {
            points_.push_back({offset, attr});
        }
    }
    // The bytes [from, to) were replaced by length bytes in attr; the text now
    // holds size bytes.
    void Replace(size_t from, size_t to, size_t length, const TextAttr& attr, size_t size);
    // The text was cut to size bytes at its end.
    void Truncate(size_t size) {
        while (!points_.empty() && points_.back().offset >= size) {
            points_.pop_back();
        }
    }
    void Clear();

    static constexpr size_t npos = static_cast<size_t>(-1);

  private:
    struct Point {
        size_t offset;
        TextAttr attr;
    };

    // Index of the first point past offset.
    size_t After(size_t offset) const;

    std::vector<Point> points_;
};
