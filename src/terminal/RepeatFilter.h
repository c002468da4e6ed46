#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Keeps "repeat the preceding character" (REP, ESC [ n b) away from libvterm
// 0.1.4, which loops for ever on it when the character before had no width
// (a lone combining mark, nothing shown yet, some controls): each REP is
// replaced by the last character shown, written n times (at most a row's
// width), or dropped when no character came before.
//
// The bytes pass through otherwise unchanged and in order; a sequence split
// between pieces is held back until its last byte. Escape sequences are
// followed as libvterm reads them in UTF-8: ESC [ starts a control sequence,
// ESC ] P X ^ _ a string up to BEL or the next ESC, and characters inside strings
// and sequences are not "shown". A control sequence longer than kLongest
// bytes is no sequence any device sends and is dropped whole. Nothing throws
// but allocation failure.
class RepeatFilter {
  public:
    static constexpr size_t kLongest = 64;

    // The bytes to hand to libvterm for the next piece received; width caps
    // the repeat count.
    std::string Filter(std::string_view bytes, int width);

  private:
    enum class State { Ground, Escape, EscapeIntermediate, Sequence, String, StringEscape };

    void Step(char c, int width, std::string& out);
    void Ground(char c, std::string& out);
    // The end of a control sequence: final is its last byte.
    void Finish(char final, int width, std::string& out);

    State state_ = State::Ground;
    std::string held_;         // the sequence read so far, not yet handed on
    bool dropping_ = false;    // the sequence grew too long: dropped to its end
    bool endsString_ = false;  // the sequence's ESC ended a string
    std::string current_;      // the bytes of the UTF-8 character being read
    size_t expected_ = 0;      // its length, from its first byte
    std::string last_;         // the last character shown, as bytes
};
