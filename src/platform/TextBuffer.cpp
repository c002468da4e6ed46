/*
 * Holds the text as one byte string without line breaks, plus the start of each line in it. Typing
 * and deleting go through Replace, except for fast paths at the end of the text. Outward offsets
 * count each line break as the two bytes CR LF, and OffsetOf and PosOf convert between the two
 * forms. Alongside the text it keeps the caret and anchor, attribute runs written with the current
 * pen, and the last line's width in cells. It also caches a widest line, which edits either raise
 * or mark stale for WidestLine to recount.
 */
#include "platform/TextBuffer.h"

#include <algorithm>
#include <cstring>

#include "platform/Exception.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char BS = '\b';
constexpr char TAB = '\t';

// Two scans for one byte each: find_first_of would call memchr on "\r\n" once
// per byte of text, which made rewriting a 65-character dump line cost
// several hundred nanoseconds.
bool HasLineBreak(std::string_view text) {
    return text.find(CR) != std::string_view::npos || text.find(LF) != std::string_view::npos;
}

}  // namespace

// starts_ always holds at least one entry: an empty buffer is one empty line starting at 0.
TextBuffer::TextBuffer() : starts_{0} {}

std::string_view TextBuffer::Line(size_t i) const {
    if (i >= starts_.size()) {
        return {};
    }
    return std::string_view(bytes_).substr(starts_[i], LineLength(i));
}

std::string TextBuffer::Text() const {
    return TextBetween(0, TextLength());
}

std::string TextBuffer::TextBetween(size_t fromOffset, size_t toOffset) const {
    std::string out;
    if (toOffset <= fromOffset) {
        return out;
    }
    // Offsets inside a line break clamp to the end of their line. With lines "hello" and "abc",
    // offset 6 becomes {0, 5}, so the copy begins with the break.
    const TextPos from = PosOf(fromOffset);
    const TextPos to = PosOf(toOffset);
    // This size is exact, because the difference of the two offsets counts just the copied bytes
    // plus two per CR LF written.
    out.reserve(OffsetOf(to) - OffsetOf(from));
    for (size_t line = from.line; line <= to.line; ++line) {
        const size_t first = line == from.line ? from.column : 0;
        const size_t last = line == to.line ? to.column : LineLength(line);
        out.append(Line(line).substr(first, last - first));
        if (line != to.line) {
            out += "\r\n";
        }
    }
    return out;
}

size_t TextBuffer::WidestLine() const {
    // The scan costs one CountCells per line, so it runs only after an edit or a tab change may
    // have shrunk the widest line.
    if (widestStale_) {
        widest_ = 0;
        for (size_t i = 0; i < starts_.size(); ++i) {
            widest_ = std::max(widest_, LineCells(i));
        }
        widestStale_ = false;
    }
    return widest_;
}

void TextBuffer::SetTabWidth(size_t width) {
    tabWidth_ = width;
    // Only the last line's width is cached, so it is recounted here; other lines are counted when
    // asked for.
    lastCells_ = CountCells(starts_.size() - 1, LastLength());
    widestStale_ = true;
}

size_t TextBuffer::CountCells(size_t i, size_t count) const {
    const char* line = bytes_.data() + starts_[i];
    // Without tabs each byte is one cell, so no walk is needed.
    if (tabWidth_ == 0 || std::memchr(line, TAB, count) == nullptr) {
        return count;
    }
    size_t cells = 0;
    for (size_t k = 0; k < count; ++k) {
        cells = CellAfter(static_cast<uint8_t>(line[k]), cells);
    }
    return cells;
}

size_t TextBuffer::CellOf(TextPos pos) const {
    pos = Clamp(pos);
    if (pos == End()) {
        return lastCells_;
    }
    return CountCells(pos.line, pos.column);
}

size_t TextBuffer::LineCells(size_t i) const {
    if (i >= starts_.size()) {
        return 0;
    }
    return i + 1 == starts_.size() ? lastCells_ : CountCells(i, LineLength(i));
}

size_t TextBuffer::ColumnAtCell(size_t line, size_t cell) const {
    line = std::min(line, starts_.size() - 1);
    const std::string_view bytes = Line(line);
    // Without tabs, cells map to byte columns capped at the line's length: cell 10 on a 6-byte
    // line gives 6.
    if (tabWidth_ == 0 || bytes.find(TAB) == std::string_view::npos) {
        return std::min(cell, bytes.size());
    }
    size_t cells = 0;
    for (size_t k = 0; k < bytes.size(); ++k) {
        cells = CellAfter(static_cast<uint8_t>(bytes[k]), cells);
        // Returns the first byte whose span ends past cell, which is the byte drawn in that cell.
        if (cells > cell) {
            return k;
        }
    }
    return bytes.size();
}

size_t TextBuffer::AttrRunEnd(TextPos pos) const {
    pos = Clamp(pos);
    const size_t change = runs_.NextChange(Flat(pos));
    const size_t length = LineLength(pos.line);
    if (change == AttrRuns::npos) {
        return length;
    }
    // change is a flat offset into bytes_. Subtracting the line's start turns it into a column,
    // and a change on a later line is capped at this line's end.
    return std::min(change - starts_[pos.line], length);
}

size_t TextBuffer::OffsetOf(TextPos pos) const {
    pos = Clamp(pos);
    // Each earlier line adds its CR LF. With lines "hello" and "abc", {1, 2} gives 5 + 2 + 2 = 9.
    return starts_[pos.line] + 2 * pos.line + pos.column;
}

TextPos TextBuffer::PosOf(size_t offset) const {
    // Line l begins at starts_[l] + 2 * l in the text with CR LF pairs.
    size_t lo = 0;
    size_t hi = starts_.size();
    // Binary search for the last line starting at or before offset. With starts {0, 5}, offset 7
    // gives {1, 0}. Offset 6, the LF of the first break, gives {0, 5}.
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (starts_[mid] + 2 * mid <= offset) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return {lo, std::min(offset - (starts_[lo] + 2 * lo), LineLength(lo))};
}

TextPos TextBuffer::Clamp(TextPos pos) const {
    // A line past the end snaps to the last line, and a column past a line's end snaps to that
    // end.
    pos.line = std::min(pos.line, starts_.size() - 1);
    pos.column = std::min(pos.column, LineLength(pos.line));
    return pos;
}

void TextBuffer::SetCaret(TextPos pos, bool extend) {
    caret_ = Clamp(pos);
    if (!extend) {
        anchor_ = caret_;
    }
    // Moving the caret breaks a CR LF pair, so a later LF counts as a break of its own.
    afterCrBreak_ = false;
}

void TextBuffer::Select(TextPos anchor, TextPos caret) {
    anchor_ = Clamp(anchor);
    caret_ = Clamp(caret);
    afterCrBreak_ = false;
}

void TextBuffer::SelectAll() {
    Select({0, 0}, End());
}

void TextBuffer::TypeElsewhere(uint8_t ch) {
    if (ch == 0) {
        return;
    }
    // The CR already broke the line, so the LF of a CR LF pair is swallowed and the pair gives one
    // break.
    if (ch == LF && afterCrBreak_) {
        afterCrBreak_ = false;
        return;
    }
    afterCrBreak_ = false;
    if (ch == BS) {
        DeleteBackward();
        return;
    }
    if (!HasSelection() && CaretAtEnd() && (ch == CR || ch == LF)) {
        // A break at the very end only opens a new empty line, so Replace's scans are skipped.
        starts_.push_back(bytes_.size());
        lastCells_ = 0;
        caret_ = anchor_ = End();
    } else {
        const char c = static_cast<char>(ch);
        caret_ = anchor_ = Replace(SelectionStart(), SelectionEnd(), std::string_view(&c, 1));
    }
    // Set after every CR, including one inserted mid-text through Replace.
    afterCrBreak_ = ch == CR;
}

void TextBuffer::DeleteBackward() {
    afterCrBreak_ = false;
    if (HasSelection()) {
        DeleteSelection();
        return;
    }
    if (CaretAtEnd()) {
        if (caret_.column > 0) {
            // Checked before the width drops, so that if this was the widest line WidestLine
            // recounts.
            NoteShrunk(lastCells_);
            const bool tab = bytes_.back() == TAB;
            bytes_.pop_back();
            runs_.Truncate(bytes_.size());
            NotePen();
            // A tab's width depends on what precedes it, so only a deleted tab forces a recount;
            // any other byte is taken as one cell.
            lastCells_ = tab ? CountCells(caret_.line, LastLength()) : lastCells_ - 1;
        } else if (caret_.line > 0) {
            starts_.pop_back();  // the last line was empty: the join keeps lengths
            lastCells_ = CountCells(starts_.size() - 1, LastLength());
        }
        caret_ = anchor_ = End();
        return;
    }
    TextPos before = caret_;
    if (before.column > 0) {
        --before.column;
    } else if (before.line > 0) {
        --before.line;
        // At column 0 the deleted character is the break before the line, which joins it to the
        // previous one.
        before.column = LineLength(before.line);
    } else {
        return;
    }
    caret_ = anchor_ = Replace(before, caret_, {});
}

void TextBuffer::DeleteForward() {
    afterCrBreak_ = false;
    if (HasSelection()) {
        DeleteSelection();
        return;
    }
    TextPos after = caret_;
    if (after.column < LineLength(after.line)) {
        ++after.column;
    } else if (after.line + 1 < starts_.size()) {
        ++after.line;
        after.column = 0;
    } else {
        return;
    }
    caret_ = anchor_ = Replace(caret_, after, {});
}

void TextBuffer::DeleteSelection() {
    afterCrBreak_ = false;
    if (HasSelection()) {
        caret_ = anchor_ = Replace(SelectionStart(), SelectionEnd(), {});
    }
}

void TextBuffer::SetText(std::string_view text) {
    Clear();
    caret_ = anchor_ = Replace({0, 0}, {0, 0}, text);
}

void TextBuffer::Clear() {
    bytes_.clear();
    // Returns the memory held by a large earlier text.
    bytes_.shrink_to_fit();
    starts_.assign(1, 0);
    starts_.shrink_to_fit();
    runs_.Clear();
    NotePen();
    lastCells_ = 0;
    caret_ = anchor_ = {};
    afterCrBreak_ = false;
    widest_ = 0;
    widestStale_ = false;
}

void TextBuffer::AppendLine(std::string_view text) {
    const TextPos end = End();
    // An empty last line is filled and then a new empty line opens. Otherwise the break comes
    // first, so the text ends up on a last line of its own.
    if (end.column == 0) {
        Replace(end, end, text);
        starts_.push_back(bytes_.size());
        lastCells_ = 0;
    } else {
        starts_.push_back(bytes_.size());
        Replace(End(), End(), text);
    }
    caret_ = anchor_ = End();
    afterCrBreak_ = false;
}

void TextBuffer::ReplaceLine(long i, std::string_view text) {
    // -1 on an empty buffer addresses its single line; any other index outside the lines throws
    // ERangeError.
    if (i == -1 && Empty()) {
        i = 0;
    }
    if (i < 0 || static_cast<size_t>(i) >= starts_.size()) {
        throw ERangeError();
    }
    const size_t line = static_cast<size_t>(i);
    caret_ = anchor_ = Replace({line, 0}, {line, LineLength(line)}, text);
    afterCrBreak_ = false;
}

TextPos TextBuffer::Replace(TextPos from, TextPos to, std::string_view text) {
    from = Clamp(from);
    to = Clamp(to);
    if (to < from) {
        std::swap(from, to);
    }
    bool lostWidest = false;
    // Recorded before the edit: whether any touched line was as wide as widest_, since shrinking
    // it could leave widest_ too large.
    for (size_t line = from.line; line <= to.line && !lostWidest; ++line) {
        lostWidest = LineCells(line) == widest_;
    }
    const size_t a = Flat(from);
    const size_t b = Flat(to);
    const size_t sizeBefore = bytes_.size();
    TextPos after;
    if (!HasLineBreak(text)) {
        // In place: no temporary, and at the end of the text nothing moves.
        bytes_.replace(a, b - a, text);
        // The lines after from.line up to to.line merge into from.line, and later starts shift by
        // the size change. Example: starts {0, 5, 8}, replacing {0, 2} to {1, 1} with "X", removes
        // 4 bytes, adds 1 and leaves {0, 5}.
        starts_.erase(starts_.begin() + from.line + 1, starts_.begin() + to.line + 1);
        for (size_t line = from.line + 1; line < starts_.size(); ++line) {
            starts_[line] = starts_[line] - (b - a) + text.size();
        }
        after = {from.line, from.column + text.size()};
    } else {
        // The text after b is set aside with its line starts relative to b, then put back after
        // the inserted text.
        std::string tail = bytes_.substr(b);
        std::vector<size_t> tailStarts;
        for (size_t line = to.line + 1; line < starts_.size(); ++line) {
            tailStarts.push_back(starts_[line] - b);
        }
        bytes_.resize(a);
        starts_.resize(from.line + 1);
        bool afterCr = false;
        size_t run = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c != CR && c != LF) {
                afterCr = false;
                continue;
            }
            bytes_.append(text.substr(run, i - run));
            // Each CR or LF opens a line, except an LF right after a CR: "a\r\nb\rc" gives three
            // lines.
            if (!(c == LF && afterCr)) {
                starts_.push_back(bytes_.size());
            }
            afterCr = c == CR;
            run = i + 1;
        }
        bytes_.append(text.substr(run));
        after = End();
        const size_t base = bytes_.size();
        bytes_ += tail;
        for (size_t start : tailStarts) {
            starts_.push_back(base + start);
        }
    }
    // The third argument is the inserted byte count: the new size minus the old size plus the b -
    // a bytes removed.
    runs_.Replace(a, b, bytes_.size() + (b - a) - sizeBefore, pen_, bytes_.size());
    NotePen();
    lastCells_ = CountCells(starts_.size() - 1, LastLength());
    size_t longest = 0;
    for (size_t line = from.line; line <= after.line; ++line) {
        longest = std::max(longest, LineCells(line));
    }
    // A touched line at least as wide as widest_ makes the cache exact. Otherwise the cache goes
    // stale only if a widest line was touched.
    if (longest >= widest_) {
        widest_ = longest;
        widestStale_ = false;
    } else if (lostWidest) {
        widestStale_ = true;
    }
    return after;
}

void TextBuffer::NoteShrunk(size_t oldCells) {
    if (oldCells == widest_) {
        widestStale_ = true;
    }
}
