/*
 * Finds the marks for the lines a view draws. The line range is turned into store offsets, widened
 * in bytes mode so that matches running over neighbouring dump lines are whole. The search's
 * pattern is run over that slice, and each hit is cut into per-line marks, sorted by line, then
 * column.
 */
#include "find/MatchMarker.h"

#include <algorithm>

#include "find/DumpBytes.h"
#include "find/LineBreaks.h"

namespace {

// The end of the hex columns of a dump line.
constexpr size_t kHexEnd = DumpBytes::ColumnOf(DumpBytes::kBytesPerLine) - 1;

// The buffer offset less one per line before pos.
size_t StoreOffset(const TextBuffer& buffer, TextPos pos) {
    return buffer.OffsetOf(pos) - pos.line;
}

bool IsDumpLine(std::string_view line) {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> columns;
    return DumpBytes::Read(line, bytes, columns) != 0;
}

}  // namespace

void MatchMarker::Mark(const TextBuffer& buffer, size_t first, size_t last,
                       std::vector<TextMark>& marks) const {
    const FindPattern* pattern = search_.Pattern();
    if (pattern == nullptr) {
        return;
    }
    const std::string_view stored = buffer.Stored().View();
    const size_t firstStart = StoreOffset(buffer, {first, 0});
    size_t from = firstStart;
    size_t to = StoreOffset(buffer, {last, buffer.LineLength(last)});
    if (pattern->Bytes()) {
        from = pattern->ReadFrom(stored, from);
        to = pattern->ReadTo(stored, to);
    }
    const size_t line = first - CountLineBreaks(stored.data() + from, firstStart - from);
    std::vector<FindHit> hits;
    pattern->FindIn(stored.substr(from, to - from), from, line, hits);
    for (const FindHit& hit : hits) {
        for (size_t l = std::max(hit.line, first); l <= std::min(hit.endLine, last); ++l) {
            const size_t start = StoreOffset(buffer, {l, 0});
            size_t a = l == hit.line ? hit.start - start : 0;
            size_t b = l == hit.endLine ? hit.end - start : buffer.LineLength(l);
            if (pattern->Bytes()) {
                // Lines inside a bytes hit that are not dump lines get no mark.
                if (l != hit.line && l != hit.endLine && !IsDumpLine(buffer.Line(l))) {
                    continue;
                }
                // In bytes mode, a mark stops at the end of the hex columns.
                b = std::min(b, kHexEnd);
            }
            if (a < b) {
                marks.push_back({l, a, b});
            }
        }
    }
    std::sort(marks.begin(), marks.end(), [](const TextMark& x, const TextMark& y) {
        return x.line != y.line ? x.line < y.line : x.from < y.from;
    });
}
