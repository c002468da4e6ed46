#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Where the lines of a text start, for a text kept as bytes with one '\n'
// byte between lines (and no '\n' inside a line).
//
// The index is sparse: it marks one line start at least every
// Spacing::lines lines and every Spacing::bytes bytes, and finds the lines in
// between by scanning for '\n' from the mark before them. So a line costs
// next to nothing however short it is (an empty line is its one '\n' byte),
// finding any line scans at most one spacing's worth of bytes, and reading
// lines in order (a screenful) scans each line once: the last line found is
// remembered.
//
// Every call that reads takes the text's current bytes; the index must have
// been told of every change to them. Nothing throws but allocation failure.
class LineStarts {
  public:
    struct Spacing {
        size_t lines = 4096;
        size_t bytes = size_t{64} << 10;
    };
    // Where a line's bytes begin, and where they end: at its '\n', or at the
    // end of the text for the last line.
    struct Span {
        size_t start = 0;
        size_t end = 0;
    };

    explicit LineStarts(Spacing spacing) : spacing_(spacing) {}

    // Lines, the one after a final '\n' included (>= 1).
    size_t Count() const { return count_; }
    size_t LastStart() const { return lastStart_; }
    // Line (< Count()) in bytes.
    Span Of(std::string_view bytes, size_t line) const;
    // The last line whose start plus its number is at most offset: the line
    // of an offset that counts each '\n' twice (as CR LF).
    size_t LineOfDoubled(std::string_view bytes, size_t offset) const;
    // The line that holds byte offset of bytes (its '\n' included).
    size_t LineOf(std::string_view bytes, size_t offset) const;

    // count '\n' were appended, the last one ending the bytes at start: the
    // last line ended and count - 1 empty lines followed.
    void Broke(size_t start, size_t count = 1);
    // The final '\n' is about to be removed (bytes still hold it).
    void Unbreaking(std::string_view bytes);
    // The bytes [from, to), from line fromLine to line toLine, were replaced
    // by inserted bytes holding breaks '\n'; bytes are the text afterwards.
    void Replaced(std::string_view bytes, size_t fromLine, size_t toLine, size_t from, size_t to,
                  size_t inserted, size_t breaks);
    void Clear();

  private:
    struct Mark {
        size_t line;
        size_t start;
    };
    // Whether a line starting here needs a mark after the mark ref.
    bool Due(const Mark& ref, size_t line, size_t start) const {
        return line - ref.line >= spacing_.lines || start - ref.start >= spacing_.bytes;
    }
    // The last mark at or before line.
    const Mark& MarkBefore(size_t line) const;

    static constexpr size_t kNone = static_cast<size_t>(-1);

    Spacing spacing_;
    std::vector<Mark> marks_{{0, 0}};  // by line, the first one always line 0
    size_t count_ = 1;
    size_t lastStart_ = 0;
    // The line Of found last, never the last line (whose end moves).
    mutable size_t foundLine_ = kNone;
    mutable Span found_;
};
