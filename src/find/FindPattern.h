#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the find bar looks for: text, with or without regard to case, or (in
// the dump list) bytes written as hex digit pairs ("0D 0A", "DEADBEEF").
struct FindQuery {
    std::string text;  // bytes, in the character set the text view holds
    bool matchCase = false;
    bool bytes = false;
    // Without matchCase, Latin-1's capitals fold too (else only ASCII's: in
    // another set those bytes are parts of other characters).
    bool latin1Case = true;
    friend bool operator==(const FindQuery&, const FindQuery&) = default;
};

// A match in the stored text (lines with one '\n' between them): the store
// offsets of its first byte and of the byte after it, and the lines those
// are in. A text match lies in one line; a bytes match runs from the first
// digit of its first byte to after the second digit of its last, across the
// dump's line breaks.
struct FindHit {
    size_t start = 0;
    size_t end = 0;
    size_t line = 0;
    size_t endLine = 0;
    friend bool operator==(const FindHit&, const FindHit&) = default;
};

// A query made ready for matching. Text matches never span a line break;
// without match case, ASCII and Latin-1 letters match either case. Bytes are
// matched in the hex columns of the dump list's lines (see DumpBytes), so a
// match may run on over following dump lines, other lines in between not
// counting.
//
// Matching compares sixteen places at a time (their first and last bytes),
// so it runs at about the speed of reading the text. Nothing throws but allocation failure.
class FindPattern {
  public:
    // Nothing for an empty text, or for bytes that are not pairs of hex
    // digits (blanks between pairs allowed).
    static std::optional<FindPattern> Compile(const FindQuery& query);

    bool Bytes() const { return bytes_; }
    // Units matched: characters, or bytes in bytes mode.
    size_t Length() const { return units_.size(); }

    // Appends every match, in order, of text, which starts at store offset
    // from, on line `line`; returns the line text ends on. In bytes mode text
    // must begin at a line start and end at a line's end (its '\n' included
    // or not). Without countLines (text only) lines are not counted: the
    // matches' lines and the result are `line`.
    size_t FindIn(std::string_view text, size_t from, size_t line, std::vector<FindHit>& hits,
                  bool countLines = true) const;

    // How far before a text piece and after it the text must be read so
    // that matches crossing the piece's edges are whole: the offsets to read
    // from and to, for a piece [from, to) of text whose bytes are [0, size).
    // In bytes mode both are line starts (or the text's ends).
    size_t ReadFrom(std::string_view text, size_t from) const;
    size_t ReadTo(std::string_view text, size_t to) const;

  private:
    FindPattern() = default;
    // Calls hit with the start of every match in data, in order.
    template <typename Hit>
    void Match(const uint8_t* data, size_t size, Hit&& hit) const;

    bool bytes_ = false;
    std::vector<uint8_t> units_;     // folded unless matching case
    std::array<uint8_t, 256> fold_;  // byte -> the byte it matches as
};
