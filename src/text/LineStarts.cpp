#include "text/LineStarts.h"

#include <algorithm>
#include <cstring>

namespace {

// The offset of the first '\n' at or after from, or end when there is none
// before end.
size_t NextBreak(std::string_view bytes, size_t from, size_t end) {
    if (from >= end) {
        return end;
    }
    const void* found = std::memchr(bytes.data() + from, '\n', end - from);
    return found == nullptr ? end
                            : static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
}

// Where the line that ends at end begins: after the last '\n' in [from,
// end), or at from when there is none.
size_t StartBefore(std::string_view bytes, size_t from, size_t end) {
    if (from >= end) {
        return from;
    }
    const void* found = memrchr(bytes.data() + from, '\n', end - from);
    return found == nullptr
               ? from
               : static_cast<size_t>(static_cast<const char*>(found) - bytes.data()) + 1;
}

}  // namespace

const LineStarts::Mark& LineStarts::MarkBefore(size_t line) const {
    const auto after = std::upper_bound(marks_.begin(), marks_.end(), line,
                                        [](size_t l, const Mark& m) { return l < m.line; });
    return *(after - 1);
}

LineStarts::Span LineStarts::Of(std::string_view bytes, size_t line) const {
    if (line + 1 >= count_) {
        return {lastStart_, bytes.size()};
    }
    if (foundLine_ == line) {
        return found_;
    }
    const Mark& mark = MarkBefore(line);
    if (foundLine_ != kNone && foundLine_ > line && foundLine_ - line <= line - mark.line) {
        // Lines read upwards: back from the line found last.
        size_t end = found_.start - 1;
        for (size_t at = foundLine_ - 1; at > line; --at) {
            end = StartBefore(bytes, mark.start, end) - 1;
        }
        found_ = {StartBefore(bytes, mark.start, end), end};
        foundLine_ = line;
        return found_;
    }
    size_t at = mark.line;
    size_t start = mark.start;
    if (foundLine_ != kNone && foundLine_ < line && foundLine_ >= mark.line) {
        at = foundLine_ + 1;
        start = found_.end + 1;
    }
    for (; at < line; ++at) {
        start = NextBreak(bytes, start, bytes.size()) + 1;
    }
    foundLine_ = line;
    found_ = {start, NextBreak(bytes, start, bytes.size())};
    return found_;
}

size_t LineStarts::LineOfDoubled(std::string_view bytes, size_t offset) const {
    const auto after =
        std::upper_bound(marks_.begin(), marks_.end(), offset,
                         [](size_t o, const Mark& m) { return o < m.start + m.line; });
    size_t line = (after - 1)->line;
    size_t start = (after - 1)->start;
    while (line + 1 < count_) {
        const size_t next = NextBreak(bytes, start, bytes.size()) + 1;
        if (next + line + 1 > offset) {
            break;
        }
        start = next;
        ++line;
    }
    return line;
}

size_t LineStarts::LineOf(std::string_view bytes, size_t offset) const {
    const auto after = std::upper_bound(marks_.begin(), marks_.end(), offset,
                                        [](size_t o, const Mark& m) { return o < m.start; });
    size_t line = (after - 1)->line;
    size_t start = (after - 1)->start;
    while (line + 1 < count_) {
        const size_t next = NextBreak(bytes, start, bytes.size()) + 1;
        if (next > offset) {
            break;
        }
        start = next;
        ++line;
    }
    return line;
}

void LineStarts::Broke(size_t start, size_t count) {
    for (size_t next = start + 1 - count; next <= start; ++next) {
        // The line that was last is the one read most often next (the length
        // of the last counted line).
        foundLine_ = count_ - 1;
        found_ = {lastStart_, next - 1};
        lastStart_ = next;
        const size_t line = count_++;
        if (Due(marks_.back(), line, next)) {
            marks_.push_back({line, next});
        }
    }
}

void LineStarts::Unbreaking(std::string_view bytes) {
    const size_t last = count_ - 1;
    lastStart_ = Of(bytes, last - 1).start;
    if (marks_.back().line == last) {
        marks_.pop_back();
    }
    --count_;
    foundLine_ = kNone;
}

void LineStarts::Replaced(std::string_view bytes, size_t fromLine, size_t toLine, size_t from,
                          size_t to, size_t inserted, size_t breaks) {
    const auto byLine = [](size_t l, const Mark& m) { return l < m.line; };
    const auto first = std::upper_bound(marks_.begin(), marks_.end(), fromLine, byLine);
    const auto kept = std::upper_bound(first, marks_.end(), toLine, byLine);
    // Marks after the change keep their lines and move with them; those inside
    // it are gone. The line starts before it stay where they were; those from
    // it up to the next kept mark are marked afresh.
    for (auto it = kept; it != marks_.end(); ++it) {
        it->line = it->line - (toLine - fromLine) + breaks;
        it->start = it->start - (to - from) + inserted;
    }
    count_ = count_ - (toLine - fromLine) + breaks;
    const bool toEnd = kept == marks_.end();
    const size_t end = toEnd ? bytes.size() : kept->start;
    const Mark before = *(first - 1);
    std::vector<Mark> added;
    size_t line = fromLine;
    size_t start = kNone;
    for (size_t next = from;;) {
        const size_t lf = NextBreak(bytes, next, end);
        if (lf == end || (lf + 1 == end && !toEnd)) {
            break;
        }
        next = start = lf + 1;
        ++line;
        if (Due(added.empty() ? before : added.back(), line, start)) {
            added.push_back({line, start});
        }
    }
    if (!toEnd) {
        lastStart_ = lastStart_ - (to - from) + inserted;
    } else {
        lastStart_ = start != kNone ? start : StartBefore(bytes, before.start, from);
    }
    marks_.insert(marks_.erase(first, kept), added.begin(), added.end());
    // A line before the change is where it was; the line the change began in
    // still starts where it did (the dump list rewrites one line many times).
    if (foundLine_ == fromLine && fromLine + 1 < count_) {
        found_.end = NextBreak(bytes, from, bytes.size());
    } else if (foundLine_ >= fromLine) {
        foundLine_ = kNone;
    }
}

void LineStarts::Clear() {
    marks_.assign(1, {0, 0});
    marks_.shrink_to_fit();
    count_ = 1;
    lastStart_ = 0;
    foundLine_ = kNone;
}
