#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "text/AttrRuns.h"
#include "text/ByteStore.h"
#include "text/Charset.h"
#include "text/LineStamps.h"
#include "text/LineStarts.h"
#include "text/TextAttr.h"

// A position in the text: a line (from 0) and a column within it (from 0 to
// the line's length; the length is the place after the last character).
struct TextPos {
    size_t line = 0;
    size_t column = 0;
    friend bool operator==(TextPos, TextPos) = default;
    friend auto operator<=>(TextPos, TextPos) = default;
};

// The text of a console or a list: bytes in lines, an insertion point and a
// selection. One byte is one character (0..255); a line break is no character
// of either line it separates (no line holds CR or LF), and reads as CR LF in
// Text() and in the offsets used by SelStart-style positions.
//
// There is always at least one line; an empty text is one empty line. A text
// that ends in a line break has an empty last line.
//
// Beside the bytes it keeps their attributes (colours; see AttrRuns): text
// typed or inserted takes the current pen, and plain text in the default pen
// costs nothing more. The attributes never change the bytes or any offset.
//
// A TAB can be given a width in cells (tab stops every n cells); the cell
// measures (CellOf, LineCells, WidestLine) then count it as the blank space
// up to the next stop, while columns and offsets still count it as one byte.
//
// Cost: typing, line count, line length, appending a line and replacing the
// last line are O(1) amortised (O(length of the new text)) when the work is at
// the end of the text, whatever the size of the text and the length of its
// lines. Edits elsewhere move the bytes after them (O(size of the text)).
// Finding a line anywhere in the text scans at most 64 KB before it, and its
// length costs a scan of the line (LineStarts); reading lines in order, either
// way, scans each line once. A text is moved, never copied.
// Memory: the bytes themselves and one byte per line break (see ByteStore:
// past a ceiling they live in a memory-mapped temporary file, not in memory),
// plus a sparse index of line starts.
//
// Disk: where the file may not grow (see DiskRoom), an edit that needs more
// room first drops the oldest whole lines, at least a quarter of the stored
// bytes (so the rest moves seldom), and tells DiskRoom's drop report. The
// insertion point and the selection keep their text, or go to the start if
// it was dropped. A text of one line has nothing to drop and grows past the
// rule, as does a text while a snapshot of it is being read.
//
// Positions handed in are clamped to the text; nothing here throws except
// ReplaceLine with an index that names no line (ERangeError) and allocation
// failure.
class TextBuffer {
  public:
    // Where the bytes move to a file, and how sparse the line index is; the
    // defaults suit the console and the dump list.
    struct Limits {
        ByteStore::Limits store;
        LineStarts::Spacing lines;
    };

    TextBuffer() : TextBuffer(Limits{}) {}
    explicit TextBuffer(const Limits& limits);

    // --- Reading ---------------------------------------------------------

    // Lines as stored, the empty line after a final line break included (>= 1).
    size_t StoredLines() const { return lines_.Count(); }
    // The line count of the console and the dump list: the stored lines, not
    // counting a last line that is empty. Empty text: 0; "abc": 1;
    // "abc" CR LF: 1; "abc" CR LF "de": 2; "abc" CR LF CR LF: 2.
    size_t LineCount() const { return LastLength() == 0 ? lines_.Count() - 1 : lines_.Count(); }
    // Length of line i in bytes; 0 for a line that does not exist.
    size_t LineLength(size_t i) const {
        if (i + 1 < lines_.Count()) {
            const LineStarts::Span span = lines_.Of(bytes_.View(), i);
            return span.end - span.start;
        }
        return i + 1 == lines_.Count() ? LastLength() : 0;
    }
    // Length of the last counted line (line LineCount() - 1); 0 when no line
    // counts.
    size_t LastCountedLength() const {
        const size_t last = LastLength();
        if (last != 0 || lines_.Count() == 1) {
            return last;
        }
        // Back from the last line's start, not through the line index: a
        // console measures this for every piece received, and the index's
        // place may be anywhere (a find marking the lines shown far up) and
        // cost a scan of up to its spacing each time.
        const size_t end = lines_.LastStart() - 1;
        const void* before = end == 0 ? nullptr : memrchr(bytes_.Data(), '\n', end);
        return before == nullptr
                   ? end
                   : end - static_cast<size_t>(static_cast<const char*>(before) - bytes_.Data()) -
                         1;
    }
    // The bytes of line i (valid until the next change); empty for a line
    // that does not exist.
    std::string_view Line(size_t i) const;
    // Bytes stored, line breaks not counted.
    size_t ByteCount() const { return bytes_.Size() - (lines_.Count() - 1); }
    bool Empty() const { return bytes_.Size() == 0; }
    // The whole text with CR LF between lines, exactly as saved to a file.
    std::string Text() const;
    // The stored bytes as they are now (a '\n' where Text() has CR LF), for
    // another thread to read while this text goes on changing; nullptr while
    // an earlier snapshot is still held (see ByteStore::Snapshot).
    std::shared_ptr<ByteSnapshot> Snapshot() const { return bytes_.Snapshot(); }
    // The part of Text() from one offset up to another (see PosOf).
    std::string TextBetween(size_t fromOffset, size_t toOffset) const;
    // Length of Text() without building it.
    size_t TextLength() const { return bytes_.Size() + lines_.Count() - 1; }
    // The stored bytes: every line's bytes with one '\n' between lines.
    const ByteStore& Stored() const { return bytes_; }
    // Changes whenever a stored byte changes or goes, except by growing at
    // the end and by ReplaceLine's in-place rewrite of the last counted line
    // (the dump list's line in progress). While it stays the same, every
    // byte read earlier is still there, unchanged, but for those of the last
    // counted line (in a text whose lines are rewritten that way).
    uint64_t Rewrites() const { return rewrites_; }
    // Cells of the widest line (kept up to date cheaply; an edit that
    // shortens the widest line makes the next call scan the lines once).
    size_t WidestLine() const;

    // --- Cells (columns as drawn; equal to columns without tab stops) ----

    // 0 (the default): a TAB is one cell like any byte. Otherwise tab stops
    // are every width cells.
    void SetTabWidth(size_t width);
    size_t TabWidth() const { return tabWidth_; }
    // The cell where the character at pos starts.
    size_t CellOf(TextPos pos) const;
    // Cells of line i; 0 for a line that does not exist.
    size_t LineCells(size_t i) const;
    // The column of the character that covers cell in line (the line's
    // length for a cell past its end).
    size_t ColumnAtCell(size_t line, size_t cell) const;
    // The cell after ch when ch starts at cell.
    size_t CellAfter(uint8_t ch, size_t cell) const {
        return ch == '\t' && tabWidth_ != 0 ? (cell / tabWidth_ + 1) * tabWidth_ : cell + 1;
    }

    // --- Characters (several bytes each in a multi-byte set) --------------

    // The set the bytes are read in (Latin-1 by default). The bytes stay as
    // they are; a multi-byte set changes only where characters start and
    // how many cells each takes (see Charset's StepAt): a wide character
    // takes two, a malformed sequence one. Columns still count bytes.
    void SetCharset(Charset charset);
    Charset CharacterSet() const { return charset_; }
    // The column where the character before column starts (0 at 0).
    size_t CharBefore(size_t line, size_t column) const;
    // The column after the character at column (the line's length at most).
    size_t CharAfter(size_t line, size_t column) const;
    // The start of the character that covers pos's column.
    TextPos CharStart(TextPos pos) const;

    // --- Attributes ------------------------------------------------------

    // What typed and inserted text is drawn with from now on.
    void SetPen(const TextAttr& pen) {
        pen_ = pen;
        NotePen();
    }
    const TextAttr& Pen() const { return pen_; }
    TextAttr AttrAt(TextPos pos) const { return runs_.At(Content(Clamp(pos))); }
    // The column where the attributes at pos next change, or the line's
    // length when they hold to its end.
    size_t AttrRunEnd(TextPos pos) const;
    const AttrRuns& Attributes() const { return runs_; }

    // --- Offsets into Text() (CR LF counts two) ----------------------------

    size_t OffsetOf(TextPos pos) const;
    // The position of an offset; an offset inside a CR LF pair or past the
    // end is moved to the end of its line or of the text.
    TextPos PosOf(size_t offset) const;

    // The position of an offset into Stored() (a line break: the end of its
    // line); past the end: the end.
    TextPos PosOfStored(size_t offset) const {
        offset = std::min(offset, bytes_.Size());
        const size_t line = lines_.LineOf(bytes_.View(), offset);
        return {line, offset - Start(line)};
    }

    // --- Insertion point and selection ------------------------------------

    TextPos Caret() const { return caret_; }
    TextPos Anchor() const { return anchor_; }
    bool HasSelection() const { return caret_ != anchor_; }
    TextPos SelectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    TextPos SelectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    TextPos End() const { return {lines_.Count() - 1, LastLength()}; }
    bool CaretAtEnd() const { return caret_ == End(); }
    // Moves the insertion point; with extend the anchor stays, so the text
    // between them becomes the selection, else the selection is dropped.
    void SetCaret(TextPos pos, bool extend = false);
    void Select(TextPos anchor, TextPos caret);
    void SelectAll();

    // --- Editing ---------------------------------------------------------

    // Types one character at the insertion point, replacing the selection:
    // CR starts a new line; LF starts one unless it directly follows a CR
    // that just did (so CR LF makes one line break); BS deletes the selection
    // or the character before the insertion point (joining lines at a line's
    // start); NUL does nothing at all; every other byte is stored as it is.
    void Type(uint8_t ch) {
        // The receive path: a plain byte at the end touches nothing but the end.
        if (ch != 0 && ch != '\b' && ch != '\n' && ch != '\r' && caret_ == anchor_ &&
            CaretAtEnd()) {
            Room(1);
            if (!penAtEnd_) {
                runs_.Append(ByteCount(), pen_);
                penAtEnd_ = true;
            }
            bytes_.PushBack(static_cast<char>(ch));
            anchor_.column = ++caret_.column;
            if (!multiByte_) {
                lastCells_ = CellAfter(ch, lastCells_);
            } else if (ch >= 0x80 || ch == '\t') {
                LayOutEnd();
            } else {
                ++lastCells_;
                NoteAsciiEnd();
            }
            NoteLength(lastCells_);
            afterCrBreak_ = false;
            return;
        }
        TypeElsewhere(ch);
    }
    // Types each byte of run as Type does; run holds no NUL, BS, CR or LF
    // (the bytes Type stores as they are). At the end of the text it appends
    // them at once.
    void TypeRun(std::string_view run);
    // What a device writes: Type and TypeRun at the end of the text, whatever
    // the insertion point and the selection. Both stay where they were (an
    // erase at the end moves them back only as far as the text shrank), and a
    // selection keeps its text; an insertion point at the end with nothing
    // selected follows the text. A CR at the end and the LF after it make one
    // line break even when the user clicked in between.
    void TypeAtEnd(uint8_t ch) {
        if (caret_ == anchor_ && CaretAtEnd()) {
            afterCrBreak_ = afterCrBreak_ || EndAfterCr();
            Type(ch);
            endAfterCr_ = afterCrBreak_;
            return;
        }
        TypeAtEndElsewhere(ch);
    }
    void TypeRunAtEnd(std::string_view run);
    // Types count CRs as Type and TypeAtEnd do; at the end of the text all
    // the line breaks go in at once.
    void TypeBreaks(size_t count);
    void TypeBreaksAtEnd(size_t count);
    // Empties the last line (its characters, not the line break before it),
    // keeping the insertion point and the selection as TypeAtEnd does.
    void EraseLastLine();
    // Deletes the selection, or the character before the insertion point
    // (at a line's start: the line break before it).
    void DeleteBackward();
    // Deletes the selection, or the character (or line break) after the
    // insertion point.
    void DeleteForward();
    void DeleteSelection();
    // Deletes the lines from line `from` to the end (the last one emptied),
    // lines added at the end since WidestLine() was widestBefore: that is the
    // widest again, with no scan of the lines left. The insertion point and
    // the selection go to the end.
    void EraseAddedLines(size_t from, size_t widestBefore);
    // Replaces the whole text; the insertion point ends at its end. Clearing
    // drops the attributes with the text; the pen stays. In texts
    // handed to SetText, AppendLine and ReplaceLine, CR LF, a lone CR and a
    // lone LF each make one line break; every other byte (NUL and BS too) is
    // stored as it is.
    void SetText(std::string_view text);
    void Clear();
    // Takes other's text, attributes, insertion point and selection in place
    // of this one's, without copying them; Rewrites() changes, as for any
    // rewrite. other is left empty.
    void Replace(TextBuffer&& other);

    // --- Clearing that can be undone ---------------------------------------

    // Empties the text as Clear does and hands back what it held: its bytes
    // (in memory or in their file), lines and attributes are moved, never
    // copied. The pen and the tab width stay.
    TextBuffer TakeText();
    // Puts earlier (a text TakeText handed back) in front of this text:
    // earlier's lines, a line break when its last line is not empty, then
    // this text, with the attributes of both. The insertion point and the
    // selection keep their text; the pen stays. This text is appended to
    // earlier's store, so the cost is this text's size, never earlier's.
    void PutInFront(TextBuffer&& earlier);

    // --- When lines started (a side record, see LineStamps) -----------------

    // Lines that started since the last StampLines: those a line break
    // ended, and the last one once it holds a character.
    bool HasUnstampedLines() const { return StampableLines() > stamps_.Stamped(); }
    // Gives those lines the time ms.
    void StampLines(int64_t ms) { stamps_.Stamp(StampableLines(), ms); }
    const LineStamps& Stamps() const { return stamps_; }

    // --- Line operations of the dump list ---------------------------------

    // If the text is empty or ends in a line break, writes text and then a
    // line break at the end; otherwise adds a line break and then text, with
    // no line break after it. The insertion point ends at the end.
    void AppendLine(std::string_view text);
    // Replaces the characters of line i (not its line break) with text; i -1
    // in an empty text writes text as the only line, with no line break. The
    // insertion point ends after text. Throws ERangeError for any other i
    // that names no stored line.
    void ReplaceLine(long i, std::string_view text);

  private:
    // Before an edit that stores up to extra more bytes; returns how many
    // lines were dropped from the start to make room (see Disk above).
    size_t Room(size_t extra) {
        return bytes_.Size() + extra <= bytes_.Capacity() ? 0 : MakeRoom(extra);
    }
    size_t MakeRoom(size_t extra);
    // Where pos is after the first lines lines were dropped.
    static TextPos Shifted(TextPos pos, size_t lines) {
        return pos.line < lines ? TextPos{} : TextPos{pos.line - lines, pos.column};
    }
    size_t LastLength() const { return bytes_.Size() - lines_.LastStart(); }
    size_t StampableLines() const {
        return LastLength() != 0 ? lines_.Count() : lines_.Count() - 1;
    }
    void TypeElsewhere(uint8_t ch);
    void TypeAtEndElsewhere(uint8_t ch);
    // Runs edit with the insertion point at the end, then puts the insertion
    // point and the selection back.
    template <class Edit>
    void AtEnd(Edit edit);
    // The last thing typed at the end was a CR that broke a line, and the
    // text still ends in that break.
    bool EndAfterCr() const { return endAfterCr_ && lines_.Count() > 1 && LastLength() == 0; }
    size_t Start(size_t line) const { return lines_.Of(bytes_.View(), line).start; }
    // The offset of pos in the stored bytes, line breaks included.
    size_t Flat(TextPos pos) const { return Start(pos.line) + pos.column; }
    // The offset of pos among the characters, line breaks not counted: where
    // the attribute runs keep it.
    size_t Content(TextPos pos) const { return Flat(pos) - pos.line; }
    // Ends the last line with count line breaks (count - 1 empty lines).
    void BreakAtEnd(size_t count = 1);
    TextPos Clamp(TextPos pos) const;
    // Replaces [from, to) with text (line breaks as SetText reads them);
    // returns the position after the inserted text.
    TextPos Replace(TextPos from, TextPos to, std::string_view text);
    void NoteLength(size_t length) {
        if (length >= widest_) {
            widest_ = length;
            widestStale_ = false;
        }
    }
    void NoteShrunk(size_t oldCells);
    // After the pen or the attributes change: whether text typed at the end
    // continues the attributes in force there.
    void NotePen() { penAtEnd_ = pen_ == runs_.AtEnd(); }
    // Cells of the first count bytes of line i, counted (in a multi-byte
    // set: of the characters that start before count).
    size_t CountCells(size_t i, size_t count) const;
    // Brings lastCells_ up to date after bytes came at the end of the last
    // line (a multi-byte set): lays out from its last character on, which a
    // byte that came may have completed.
    void LayOutEnd();
    // Counts the last line's cells afresh.
    void RecountEnd();
    // After plain bytes (no TAB, all ASCII) came at the end: the last
    // character is the last byte.
    void NoteAsciiEnd() {
        endChar_ = LastLength() - 1;
        endCharCell_ = lastCells_ - 1;
    }

    Limits limits_;
    ByteStore bytes_;  // every line's bytes, a '\n' between lines (no line holds one)
    LineStarts lines_;
    TextPos caret_;
    TextPos anchor_;
    bool afterCrBreak_ = false;  // the last thing typed was a CR that broke a line
    bool endAfterCr_ = false;    // afterCrBreak_ as the last typing at the end left it
    size_t tabWidth_ = 0;
    size_t lastCells_ = 0;  // cells of the last stored line
    Charset charset_ = Charset::Latin1;
    bool multiByte_ = false;
    // In a multi-byte set: where the last line's last character starts, and
    // its first cell.
    size_t endChar_ = 0;
    size_t endCharCell_ = 0;
    AttrRuns runs_;
    LineStamps stamps_;
    TextAttr pen_;
    bool penAtEnd_ = true;  // pen_ is what runs_ has in force at the end
    uint64_t rewrites_ = 0;
    size_t droppedLines_ = 0;  // lines dropped from the start to make room, ever
    mutable size_t widest_ = 0;
    mutable bool widestStale_ = false;
};
