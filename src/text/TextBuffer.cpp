/*
 * Holds an editable text as bytes with one '\n' per line break, and keeps its side records in step
 * with every edit: the line index, attribute runs over the characters (breaks excluded), line
 * stamps, the cells of the last line and a cached widest line. Outside offsets count each break as
 * two characters, so OffsetOf and PosOf add or take away the line number and TextBetween writes
 * "\r\n" back. Deletes, typing and line rewrites funnel into Replace, while appends at the end
 * take shorter paths that update only what can change. Growing goes through Room, whose result
 * callers treat as front lines dropped and shift saved positions by.
 */
#include "text/TextBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>

#include "base/Exception.h"
#include "text/DiskRoom.h"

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

// Whether text lies in bytes (an edit then copies it before moving them).
bool Inside(std::string_view text, std::string_view bytes) {
    const std::less<const char*> before;
    // std::less gives a total order on pointers, so comparing a view against an unrelated buffer
    // is defined; an empty text never counts as inside.
    return !text.empty() && !before(text.data(), bytes.data()) &&
           before(text.data(), bytes.data() + bytes.size());
}

}  // namespace

TextBuffer::TextBuffer(const Limits& limits)
    : limits_(limits), bytes_(limits.store), lines_(limits.lines) {}

std::string_view TextBuffer::Line(size_t i) const {
    if (i >= lines_.Count()) {
        return {};
    }
    // The span stops at the line's '\n', so the view never holds a break; a line past the last
    // gives an empty view.
    const LineStarts::Span span = lines_.Of(bytes_.View(), i);
    return bytes_.View().substr(span.start, span.end - span.start);
}

std::string TextBuffer::Text() const {
    return TextBetween(0, TextLength());
}

std::string TextBuffer::TextBetween(size_t fromOffset, size_t toOffset) const {
    std::string out;
    if (toOffset <= fromOffset) {
        return out;
    }
    const TextPos from = PosOf(fromOffset);
    const TextPos to = PosOf(toOffset);
    // The output is exactly the stored bytes plus one extra byte per break, which is the
    // difference of the two offsets.
    out.reserve(OffsetOf(to) - OffsetOf(from));
    const size_t first = Flat(from);
    const std::string_view stored = bytes_.View().substr(first, Flat(to) - first);
    size_t run = 0;
    for (size_t lf = stored.find(LF); lf != std::string_view::npos; lf = stored.find(LF, run)) {
        out.append(stored.substr(run, lf - run));
        out += "\r\n";
        run = lf + 1;
    }
    out.append(stored.substr(run));
    return out;
}

size_t TextBuffer::WidestLine() const {
    // Recounted over every line only when an edit may have shrunk the widest one.
    if (widestStale_) {
        widest_ = 0;
        for (size_t i = 0; i < lines_.Count(); ++i) {
            widest_ = std::max(widest_, LineCells(i));
        }
        widestStale_ = false;
    }
    return widest_;
}

void TextBuffer::SetTabWidth(size_t width) {
    tabWidth_ = width;
    // Only the last line's width is cached; other lines are counted on demand, so the cache of the
    // widest line is marked stale.
    RecountEnd();
    widestStale_ = true;
}

void TextBuffer::SetCharset(Charset charset) {
    charset_ = charset;
    multiByte_ = !IsSingleByte(charset);
    RecountEnd();
    widestStale_ = true;
}

// count is a byte count from the line's start. Single-byte text without tabs takes one cell per
// byte, so count is the answer; otherwise each byte goes through CellAfter.
size_t TextBuffer::CountCells(size_t i, size_t count) const {
    const char* line = bytes_.Data() + Start(i);
    const bool tabs = tabWidth_ != 0 && std::memchr(line, TAB, count) != nullptr;
    if (multiByte_ && !IsAscii(std::string_view(line, count))) {
        // The characters that start before count: the one count cuts too.
        const std::string_view bytes = Line(i);
        size_t cells = 0;
        for (size_t k = 0; k < count;) {
            const CharStep step = StepAt(charset_, bytes.substr(k));
            cells = bytes[k] == TAB ? CellAfter(TAB, cells) : cells + step.cells;
            k += step.length;
        }
        return cells;
    }
    if (!tabs) {
        return count;
    }
    size_t cells = 0;
    for (size_t k = 0; k < count; ++k) {
        cells = CellAfter(static_cast<uint8_t>(line[k]), cells);
    }
    return cells;
}

// Keeps endChar_ and endCharCell_ at the byte and cell where the last line's last character
// starts, and lastCells_ at the line's width. It resumes from that last known start, so appending
// to a long line only walks the new bytes plus the last character.
void TextBuffer::LayOutEnd() {
    const std::string_view line = bytes_.View().substr(lines_.LastStart());
    // From the last character's start on; from the line's start when the
    // line is shorter than that (it was just cut).
    const bool within = endChar_ <= line.size();
    size_t column = within ? endChar_ : 0;
    size_t cell = within ? endCharCell_ : 0;
    while (column < line.size()) {
        endChar_ = column;
        endCharCell_ = cell;
        const auto b = static_cast<uint8_t>(line[column]);
        if (b < 0x80 && b != TAB) {  // one byte, one cell in every set
            ++cell;
            ++column;
            continue;
        }
        const CharStep step = StepAt(charset_, line.substr(column));
        cell = b == TAB ? CellAfter(TAB, cell) : cell + step.cells;
        column += step.length;
    }
    // An empty line has no last character.
    if (line.empty()) {
        endChar_ = endCharCell_ = 0;
    }
    lastCells_ = cell;
}

void TextBuffer::RecountEnd() {
    // In a multi-byte set the end character is found again from the line's start; single-byte sets
    // need only the cell count.
    if (multiByte_) {
        endChar_ = endCharCell_ = 0;
        LayOutEnd();
    } else {
        lastCells_ = CountCells(lines_.Count() - 1, LastLength());
    }
}

size_t TextBuffer::CharBefore(size_t line, size_t column) const {
    if (column == 0) {
        return 0;
    }
    if (!multiByte_) {
        return column - 1;
    }
    // CharStart moves column - 1 back to the start of the character it falls in.
    return CharStart({line, column - 1}).column;
}

size_t TextBuffer::CharAfter(size_t line, size_t column) const {
    const std::string_view bytes = Line(line);
    if (column >= bytes.size()) {
        return bytes.size();
    }
    if (!multiByte_) {
        return column + 1;
    }
    const size_t start = CharStart({line, column}).column;
    return start + StepAt(charset_, bytes.substr(start)).length;
}

TextPos TextBuffer::CharStart(TextPos pos) const {
    pos = Clamp(pos);
    if (!multiByte_) {
        return pos;
    }
    const std::string_view bytes = Line(pos.line);
    size_t start = 0;
    // Walks characters from the line's start, keeping the last start at or before pos.column.
    for (size_t k = 0; k < bytes.size() && k <= pos.column;) {
        start = k;
        k += StepAt(charset_, bytes.substr(k)).length;
    }
    return {pos.line, std::min(start, pos.column)};
}

size_t TextBuffer::CellOf(TextPos pos) const {
    pos = Clamp(pos);
    // The end reads the cached width of the last line instead of counting it.
    if (pos == End()) {
        return lastCells_;
    }
    return CountCells(pos.line, pos.column);
}

size_t TextBuffer::LineCells(size_t i) const {
    if (i >= lines_.Count()) {
        return 0;
    }
    return i + 1 == lines_.Count() ? lastCells_ : CountCells(i, LineLength(i));
}

// Returns the byte column of the first character whose end passes cell; a cell past the line gives
// its length, and a single-byte line without tabs maps cell to column directly.
size_t TextBuffer::ColumnAtCell(size_t line, size_t cell) const {
    line = std::min(line, lines_.Count() - 1);
    const std::string_view bytes = Line(line);
    if (multiByte_ && !IsAscii(bytes)) {
        size_t cells = 0;
        for (size_t k = 0; k < bytes.size();) {
            const CharStep step = StepAt(charset_, bytes.substr(k));
            cells = bytes[k] == TAB ? CellAfter(TAB, cells) : cells + step.cells;
            if (cells > cell) {
                return k;
            }
            k += step.length;
        }
        return bytes.size();
    }
    if (tabWidth_ == 0 || bytes.find(TAB) == std::string_view::npos) {
        return std::min(cell, bytes.size());
    }
    size_t cells = 0;
    for (size_t k = 0; k < bytes.size(); ++k) {
        cells = CellAfter(static_cast<uint8_t>(bytes[k]), cells);
        if (cells > cell) {
            return k;
        }
    }
    return bytes.size();
}

size_t TextBuffer::AttrRunEnd(TextPos pos) const {
    pos = Clamp(pos);
    const size_t change = runs_.NextChange(Content(pos));
    const size_t length = LineLength(pos.line);
    if (change == AttrRuns::npos) {
        return length;
    }
    return std::min(change - (Start(pos.line) - pos.line), length);
}

size_t TextBuffer::OffsetOf(TextPos pos) const {
    // Each line break before pos is one stored byte and two in the text.
    pos = Clamp(pos);
    return Flat(pos) + pos.line;
}

TextPos TextBuffer::PosOf(size_t offset) const {
    const size_t line = lines_.LineOfDoubled(bytes_.View(), offset);
    return {line, std::min(offset - (Start(line) + line), LineLength(line))};
}

TextPos TextBuffer::Clamp(TextPos pos) const {
    pos.line = std::min(pos.line, lines_.Count() - 1);
    pos.column = std::min(pos.column, LineLength(pos.line));
    return pos;
}

void TextBuffer::SetCaret(TextPos pos, bool extend) {
    caret_ = Clamp(pos);
    if (!extend) {
        anchor_ = caret_;
    }
    // A later LF no longer follows a typed CR, so it must not be swallowed.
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
    // An LF right after a CR that already broke the line is swallowed, so CR LF typed as two bytes
    // makes one break.
    if (ch == LF && afterCrBreak_) {
        afterCrBreak_ = false;
        return;
    }
    afterCrBreak_ = false;
    if (ch == BS) {
        DeleteBackward();
        return;
    }
    // A break at the end with nothing selected appends directly; elsewhere the byte goes through
    // Replace, which stores a lone CR or LF as one break.
    if (!HasSelection() && CaretAtEnd() && (ch == CR || ch == LF)) {
        BreakAtEnd();
        caret_ = anchor_ = End();
    } else {
        const char c = static_cast<char>(ch);
        caret_ = anchor_ = Replace(SelectionStart(), SelectionEnd(), std::string_view(&c, 1));
    }
    afterCrBreak_ = ch == CR;
}

void TextBuffer::DeleteBackward() {
    afterCrBreak_ = false;
    if (HasSelection()) {
        DeleteSelection();
        return;
    }
    // At the end the last character is taken off directly rather than through Replace.
    if (CaretAtEnd()) {
        if (caret_.column > 0) {
            ++rewrites_;
            NoteShrunk(lastCells_);
            const bool tab = bytes_.Back() == TAB;
            if (multiByte_) {
                // The whole last character goes.
                for (size_t k = std::min(endChar_, caret_.column); k < caret_.column; ++k) {
                    bytes_.PopBack();
                }
                runs_.Truncate(ByteCount());
                NotePen();
                RecountEnd();
            } else {
                bytes_.PopBack();
                runs_.Truncate(ByteCount());
                NotePen();
                // Without a tab the line loses one cell; a tab's width depends on what precedes
                // it, so the line is counted again.
                lastCells_ = tab ? CountCells(caret_.line, LastLength()) : lastCells_ - 1;
            }
        } else if (caret_.line > 0) {
            ++rewrites_;
            // The last line was empty: the join keeps lengths.
            lines_.Unbreaking(bytes_.View());
            bytes_.PopBack();
            // Stamps of the line that went are cut.
            stamps_.Truncate(lines_.Count());
            RecountEnd();
        }
        caret_ = anchor_ = End();
        return;
    }
    TextPos before = caret_;
    if (before.column > 0) {
        before.column = CharBefore(before.line, before.column);
    } else if (before.line > 0) {
        --before.line;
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
        after.column = CharAfter(after.line, after.column);
    } else if (after.line + 1 < lines_.Count()) {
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

// The width cache is set to widestBefore instead of being rescanned.
void TextBuffer::EraseAddedLines(size_t from, size_t widestBefore) {
    afterCrBreak_ = false;
    caret_ = anchor_ = Replace({std::min(from, lines_.Count() - 1), 0}, End(), {});
    widest_ = widestBefore;
    widestStale_ = false;
}

void TextBuffer::SetText(std::string_view text) {
    Clear();
    caret_ = anchor_ = Replace({0, 0}, {0, 0}, text);
}

void TextBuffer::Replace(TextBuffer&& other) {
    // The count ends above both buffers' counts, so it differs from any value either had before.
    const uint64_t rewrites = std::max(rewrites_, other.rewrites_) + 1;
    *this = std::move(other);
    other.Clear();
    rewrites_ = rewrites;
}

void TextBuffer::Clear() {
    ++rewrites_;
    bytes_.Clear();
    lines_.Clear();
    runs_.Clear();
    stamps_.Clear();
    NotePen();
    lastCells_ = 0;
    endChar_ = endCharCell_ = 0;
    caret_ = anchor_ = {};
    afterCrBreak_ = false;
    endAfterCr_ = false;
    widest_ = 0;
    widestStale_ = false;
}

// Swaps in a fresh buffer with the same limits and hands back the old text; tab width, charset,
// pen and the count of dropped lines stay here, and rewrites_ moves past the taken one's.
TextBuffer TextBuffer::TakeText() {
    TextBuffer taken(limits_);
    std::swap(taken, *this);
    tabWidth_ = taken.tabWidth_;
    charset_ = taken.charset_;
    multiByte_ = taken.multiByte_;
    pen_ = taken.pen_;
    NotePen();
    rewrites_ = taken.rewrites_ + 1;
    droppedLines_ = taken.droppedLines_;
    return taken;
}

void TextBuffer::PutInFront(TextBuffer&& earlier) {
    if (earlier.Empty()) {
        return;
    }
    if (Empty()) {
        // Nothing came since: the text is earlier's again, exactly.
        const uint64_t rewrites = std::max(rewrites_, earlier.rewrites_) + 1;
        const TextAttr pen = pen_;
        const Charset charset = charset_;
        *this = std::move(earlier);
        if (charset_ != charset) {
            SetCharset(charset);
        }
        rewrites_ = rewrites;
        pen_ = pen;
        NotePen();
        return;
    }
    // earlier must end in a line break so that this text's first line starts a line of its own.
    if (earlier.LastLength() != 0) {
        earlier.BreakAtEnd();
    }
    size_t firstLine = earlier.lines_.Count() - 1;  // where this text's first line goes
    const size_t dropped = earlier.droppedLines_;
    // One piece for each run of attributes, each appended in its own pen.
    const std::string_view stored = bytes_.View();
    size_t from = 0;
    size_t content = 0;  // the offset of from among the characters
    // Stored bytes are cut at each attribute change, counted in characters that skip '\n': for
    // "ab\ncd" and a change at 3, the first piece is "ab\nc".
    while (from < stored.size()) {
        const size_t change = runs_.NextChange(content);
        size_t to = from;
        if (change == AttrRuns::npos) {
            to = stored.size();
        } else {
            for (size_t c = content; c < change; ++to) {
                c += stored[to] == LF ? 0 : 1;
            }
        }
        // Appending each piece through Replace in its own pen makes earlier's runs record the
        // attributes.
        earlier.SetPen(runs_.At(content));
        earlier.Replace(earlier.End(), earlier.End(), stored.substr(from, to - from));
        content = change;
        from = to;
    }
    // Room made on the way may have dropped earlier's first lines.
    const size_t gone = earlier.droppedLines_ - dropped;
    firstLine = firstLine > gone ? firstLine - gone : 0;
    const auto moved = [firstLine](TextPos pos) {
        return TextPos{pos.line + firstLine, pos.column};
    };
    const TextPos caret = moved(caret_);
    const TextPos anchor = moved(anchor_);
    const uint64_t rewrites = std::max(rewrites_, earlier.rewrites_) + 1;
    const bool endAfterCr = endAfterCr_;
    const TextAttr pen = pen_;
    const Charset charset = charset_;
    // This text's stamps go after earlier's, moved down by firstLine.
    LineStamps stamps = std::move(stamps_);
    stamps.PutInFront(std::move(earlier.stamps_), firstLine);
    *this = std::move(earlier);
    if (charset_ != charset) {
        SetCharset(charset);  // changed since the clear: the text is read in the new one
    }
    stamps_ = std::move(stamps);
    caret_ = Clamp(caret);
    anchor_ = Clamp(anchor);
    rewrites_ = rewrites;
    pen_ = pen;
    NotePen();
    endAfterCr_ = endAfterCr;
    afterCrBreak_ = false;
}

// On an empty last line the text fills it and a break follows; after a partial line a break ends
// it first and the text becomes the new last line, with no break after.
void TextBuffer::AppendLine(std::string_view text) {
    const TextPos end = End();
    if (end.column == 0) {
        Replace(end, end, text);
        BreakAtEnd();
    } else {
        BreakAtEnd();
        Replace(End(), End(), text);
    }
    caret_ = anchor_ = End();
    afterCrBreak_ = false;
}

void TextBuffer::TypeRun(std::string_view run) {
    if (run.empty()) {
        return;
    }
    // Falls back to byte by byte when there is a selection, the caret is not at the end, or the
    // run lies in the store, which may move as it grows.
    if (caret_ != anchor_ || !CaretAtEnd() || Inside(run, bytes_.View())) {
        for (const char c : run) {
            Type(static_cast<uint8_t>(c));
        }
        return;
    }
    // Room is made before appending, as making it may drop front lines.
    Room(run.size());
    if (!penAtEnd_) {
        runs_.Append(ByteCount(), pen_);
        penAtEnd_ = true;
    }
    bytes_.Replace(bytes_.Size(), bytes_.Size(), run);
    caret_.column += run.size();
    anchor_.column = caret_.column;
    // Plain ASCII without tabs adds one cell per byte; anything else lays out the end again.
    if (multiByte_) {
        if (IsAscii(run) && run.find(TAB) == std::string_view::npos) {
            lastCells_ += run.size();
            NoteAsciiEnd();
        } else {
            LayOutEnd();
        }
    } else if (tabWidth_ != 0 && run.find(TAB) != std::string_view::npos) {
        for (const char c : run) {
            lastCells_ = CellAfter(static_cast<uint8_t>(c), lastCells_);
        }
    } else {
        lastCells_ += run.size();
    }
    NoteLength(lastCells_);
    afterCrBreak_ = false;
}

// Runs an edit at the end of the text while keeping the user's caret and selection. afterCrBreak_
// starts from EndAfterCr() so a CR LF split across calls still makes one break, and is saved back
// to endAfterCr_; saved positions are shifted by the lines dropped during the edit.
template <class Edit>
void TextBuffer::AtEnd(Edit edit) {
    const TextPos caret = caret_;
    const TextPos anchor = anchor_;
    const size_t dropped = droppedLines_;
    caret_ = anchor_ = End();
    afterCrBreak_ = EndAfterCr();
    edit();
    endAfterCr_ = afterCrBreak_;
    afterCrBreak_ = false;
    caret_ = Clamp(Shifted(caret, droppedLines_ - dropped));
    anchor_ = Clamp(Shifted(anchor, droppedLines_ - dropped));
}

void TextBuffer::TypeAtEndElsewhere(uint8_t ch) {
    AtEnd([this, ch] { Type(ch); });
}

// With the caret already at the end there is no caret or selection to keep.
void TextBuffer::TypeRunAtEnd(std::string_view run) {
    if (caret_ == anchor_ && CaretAtEnd()) {
        TypeRun(run);
        endAfterCr_ = false;
        return;
    }
    AtEnd([this, run] { TypeRun(run); });
}

void TextBuffer::TypeBreaks(size_t count) {
    if (count == 0) {
        return;
    }
    // Elsewhere each break is typed as a CR through the general path.
    if (caret_ != anchor_ || !CaretAtEnd()) {
        for (; count > 0; --count) {
            Type(static_cast<uint8_t>(CR));
        }
        return;
    }
    BreakAtEnd(count);
    caret_ = anchor_ = End();
    // A following LF is swallowed, as after a typed CR.
    afterCrBreak_ = true;
}

void TextBuffer::TypeBreaksAtEnd(size_t count) {
    if (caret_ == anchor_ && CaretAtEnd()) {
        TypeBreaks(count);
        endAfterCr_ = afterCrBreak_;
        return;
    }
    AtEnd([this, count] { TypeBreaks(count); });
}

void TextBuffer::EraseLastLine() {
    const size_t last = lines_.Count() - 1;
    if (caret_ == anchor_ && CaretAtEnd()) {
        caret_ = anchor_ = Replace({last, 0}, End(), {});
        endAfterCr_ = false;
        return;
    }
    AtEnd([this, last] { Replace({last, 0}, End(), {}); });
}

void TextBuffer::ReplaceLine(long i, std::string_view text) {
    if (i == -1 && Empty()) {
        i = 0;
    }
    if (i < 0 || static_cast<size_t>(i) >= lines_.Count()) {
        throw ERangeError();
    }
    const size_t line = static_cast<size_t>(i);
    // The dump list rewrites its last counted line (before the final line
    // break), at the same width, for every byte it shows: in place, without
    // the bookkeeping that a change of lines, widths or colours needs (here
    // none of them can change).
    const bool sameShape = line + 1 == LineCount() && text.size() == LastCountedLength() &&
                           tabWidth_ == 0 && runs_.Empty() && pen_ == TextAttr{} &&
                           !HasLineBreak(text) && !Inside(text, bytes_.View());
    if (sameShape) {
        // When the text ends with a break, the last counted line ends one byte before the end; its
        // length is unchanged, so only its bytes change.
        const size_t end = bytes_.Size() - (LastLength() == 0 ? 1 : 0);
        bytes_.Replace(end - text.size(), end, text);
        caret_ = anchor_ = {line, text.size()};
    } else {
        caret_ = anchor_ = Replace({line, 0}, {line, LineLength(line)}, text);
    }
    afterCrBreak_ = false;
}

TextPos TextBuffer::Replace(TextPos from, TextPos to, std::string_view text) {
    // Making room may move the bytes: text that lies in them is copied first.
    std::string own;
    if (Inside(text, bytes_.View())) {
        own.assign(text);
        text = own;
    }
    // Positions are taken before room is made, so they shift up by the lines dropped.
    if (const size_t dropped = Room(text.size()); dropped != 0) {
        from = Shifted(from, dropped);
        to = Shifted(to, dropped);
    }
    from = Clamp(from);
    to = Clamp(to);
    if (to < from) {
        std::swap(from, to);
    }
    bool lostWidest = false;
    // Only if a touched line held the widest width can the edit leave the cache too wide and in
    // need of a rescan.
    for (size_t line = from.line; line <= to.line && !lostWidest; ++line) {
        lostWidest = LineCells(line) == widest_;
    }
    const size_t a = Flat(from);
    const size_t b = Flat(to);
    // Any edit other than an insertion at the end raises the rewrite count.
    if (a != b || b != bytes_.Size()) {
        ++rewrites_;
    }
    // A break in text (CR LF, a lone CR, a lone LF) is stored as one '\n'.
    std::string stored;
    std::string_view inserted = text;
    size_t breaks = 0;
    if (HasLineBreak(text) || Inside(text, bytes_.View())) {
        stored.reserve(text.size());
        bool afterCr = false;
        for (const char c : text) {
            // "a\r\nb\rc\n" is stored as "a\nb\nc\n" with 3 breaks: an LF right after a CR is
            // dropped.
            if (c == CR || (c == LF && !afterCr)) {
                stored += LF;
                ++breaks;
            } else if (c != LF) {
                stored += c;
            }
            afterCr = c == CR;
        }
        inserted = stored;
    }
    bytes_.Replace(a, b, inserted);
    lines_.Replaced(bytes_.View(), from.line, to.line, a, b, inserted.size(), breaks);
    // Runs are kept in characters without breaks, so each byte offset loses its line number.
    runs_.Replace(a - from.line, b - to.line, inserted.size() - breaks, pen_, ByteCount());
    NotePen();
    TextPos after{from.line, from.column + inserted.size()};
    if (breaks != 0) {
        // After a break, the column is the byte count after the last inserted '\n'.
        after = {from.line + breaks, inserted.size() - (inserted.rfind(LF) + 1)};
    }
    RecountEnd();
    size_t longest = 0;
    // Widths of the lines the inserted text now spans decide whether it set a new widest line.
    for (size_t line = from.line; line <= after.line; ++line) {
        longest = std::max(longest, LineCells(line));
    }
    if (longest >= widest_) {
        widest_ = longest;
        widestStale_ = false;
    } else if (lostWidest) {
        widestStale_ = true;
    }
    return after;
}

void TextBuffer::BreakAtEnd(size_t count) {
    Room(count);
    bytes_.AppendRepeated(count, LF);
    lines_.Broke(bytes_.Size(), count);
    // The new last line is empty, so its width and last character start at 0.
    lastCells_ = 0;
    endChar_ = endCharCell_ = 0;
}

// When the store cannot grow by extra bytes, drops whole lines from the front and returns how many
// went, 0 when none could. It aims for a quarter of the capacity, or the overflow if larger,
// rounded up to the end of the line holding that byte; the last line always stays. Capacity 1000,
// size 990 and extra 20 give want max(250, 10) = 250, so lines through the one holding byte 249
// go.
size_t TextBuffer::MakeRoom(size_t extra) {
    const size_t size = bytes_.Size();
    // An empty store has no lines to drop.
    if (bytes_.Grow(size + extra) || size == 0) {
        return 0;
    }
    // The lines up to the one that holds the last byte wanted go, with its
    // line break; the last line never does.
    const size_t room = bytes_.Capacity();
    const size_t want = std::max(room / 4, size + extra > room ? size + extra - room : 0);
    const size_t lines =
        std::min(lines_.LineOf(bytes_.View(), std::min(want, size) - 1) + 1, lines_.Count() - 1);
    if (lines == 0) {
        return 0;
    }
    const TextPos caret = caret_;
    const TextPos anchor = anchor_;
    Replace({0, 0}, {lines, 0}, {});
    // Saved positions move up by the lines dropped, since the Replace above resets the caret.
    caret_ = Shifted(caret, lines);
    anchor_ = Shifted(anchor, lines);
    droppedLines_ += lines;
    stamps_.DropFront(lines);
    // The drop report hears of it through DiskRoom, which tells it only once per setting.
    DiskRoom::TellDropped(ByteStore::CacheFolder());
    return lines;
}

void TextBuffer::NoteShrunk(size_t oldCells) {
    // Only a line that held the widest width can make the cache too wide.
    if (oldCells == widest_) {
        widestStale_ = true;
    }
}
