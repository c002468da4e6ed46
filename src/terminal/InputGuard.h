#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Stands between a device and libvterm 0.1.4, whose parser has faults that
// received bytes can reach, and hands on only input it handles soundly. What
// libvterm shows and answers for any input stays what it would for a sane
// device; the input it mishandles is changed as follows:
//
// - "Repeat the preceding character" (REP, ESC [ n b), on which it loops for
//   ever when the character before had no width (a lone combining mark,
//   nothing shown yet, some controls), is replaced by the last character
//   shown, written n times (at most a row's width), or dropped when no
//   character came before.
// - A control sequence with more than kMostParameters parameters writes past
//   its parameter array (over the parser's callback pointer, with a value the
//   device chose); the parameters past the last that fits are dropped. A
//   parameter's digits past the kMostDigits-th are dropped (its value grew
//   past a long, undefined in C). A
//   control sequence longer than kLongest bytes is no sequence any device
//   sends and is dropped whole.
// - An OSC or DCS string (ESC ] or ESC P up to BEL or ESC \) reaches it in one
//   piece, with no control, NUL or DEL inside: a string split between two
//   writes lost its start, and ESC, a control and \ made it copy from before
//   its input (a negative length). Controls inside a string act at once, as
//   they would have, just before it; past kLongestString bytes the rest of a
//   string is dropped (it is copied onto the stack whole).
// - NUL and DEL, which it ignores anyway, never reach it.
// - Text reaches it as whole UTF-8 characters, never one cut short or split
//   between writes (what is malformed becomes U+FFFD, as it would show): a
//   character cut short before the text that follows it wrote past its array
//   on the stack.
// - The UTF-8 forms of the C1 controls (U+0080 to U+009F) are dropped: it
//   gives them a width of -1, which walks the cursor off the left edge of the
//   screen, and a character inserted there moves memory before the screen.
//
// The other bytes pass through unchanged and in order; a sequence or string
// split between pieces is held back until its end. Where the alternate screen
// may be entered or left (ESC [ ? 1047 h/l, ESC [ ? 1049 h/l) is reported, so
// that the caller can act between the bytes before and the bytes after. Escape sequences are
// followed as libvterm reads them in UTF-8. Nothing throws but allocation
// failure.
class InputGuard {
  public:
    static constexpr size_t kLongest = 64;
    static constexpr size_t kMostParameters = 16;
    static constexpr size_t kMostDigits = 9;
    static constexpr size_t kLongestString = 4096;

    // Puts into out (emptied first) the bytes to hand to libvterm for the
    // next piece received; width caps the repeat count.
    void Filter(std::string_view bytes, int width, std::string& out);
    // The sequences of the last Filter's out that switch screens, as
    // [begin, end) offsets into it, in order.
    const std::vector<std::pair<size_t, size_t>>& ScreenSwitches() const { return switches_; }

  private:
    enum class State { Ground, Escape, Sequence, String, StringEscape };

    void Step(char c, int width, std::string& out);
    // A byte of text (outside sequences and strings, not a control).
    void Ground(char c, std::string& out);
    // The end of a control sequence: final is its last byte.
    void Finish(char final, int width, std::string& out);
    void Abandon();

    State state_ = State::Ground;
    std::string held_;           // the sequence or string read so far, not yet handed on
    bool dropping_ = false;      // the sequence grew too long: dropped to its end
    size_t length_ = 0;          // bytes of the sequence received
    size_t separators_ = 0;      // parameter separators in the sequence
    size_t digits_ = 0;          // digits of the parameter being read
    bool intermediate_ = false;  // the sequence has an intermediate byte
    std::string current_;        // the UTF-8 character being read, held until whole
    size_t expected_ = 0;        // its length, from its first byte
    std::string last_;           // the last character shown, as bytes
    std::vector<std::pair<size_t, size_t>> switches_;
};
