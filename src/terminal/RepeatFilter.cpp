/*
 * Scans received bytes one at a time through a state machine kept across Filter calls, so a
 * sequence split between pieces resumes where it stopped. Ground passes text on and records the
 * last complete printable character in last_. Escape and EscapeIntermediate follow ESC sequences.
 * Sequence buffers a control sequence in held_ until its final byte, where Finish either replays
 * it or, for a REP, writes copies of last_. String and StringEscape pass strings on, and
 * endsString_ tells Finish when the ESC that closed a string also opened the sequence.
 */
#include "terminal/RepeatFilter.h"

#include <algorithm>

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr char kCan = '\x18';
constexpr char kSub = '\x1a';

// A control sequence ends at a byte from '@' to '~'; Step holds other non-control bytes as part of
// it.
bool IsFinal(unsigned char c) {
    return c >= 0x40 && c <= 0x7E;
}

// The length of a UTF-8 character from its first byte; 0 for a byte that
// starts none.
size_t Utf8Length(unsigned char lead) {
    // Masks the lead byte's high bits: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4; a continuation
    // byte or an invalid lead such as 0xF8 gives 0.
    return (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
}

}  // namespace

void RepeatFilter::Ground(char c, std::string& out) {
    const auto b = static_cast<unsigned char>(c);
    if (c == kEsc) {
        held_.assign(1, c);
        state_ = State::Escape;
        return;
    }
    // Text is handed on unchanged; only last_ changes beside it, and C0 controls and DEL leave it
    // as it was.
    out += c;
    if (b >= 0x20 && b < 0x7F) {
        last_.assign(1, c);
        expected_ = 0;
    } else if (b >= 0x80) {
        // A lead byte restarts current_ even if the previous character was unfinished; after an
        // invalid lead expected_ is 0, so its continuation bytes are skipped.
        if ((b & 0xC0) != 0x80) {
            current_.assign(1, c);
            expected_ = Utf8Length(b);
        } else if (expected_ != 0) {
            current_ += c;
            // Only a complete character replaces last_: for 0xC3 0xA9 it changes on the second
            // byte.
            if (current_.size() == expected_) {
                last_ = current_;
                expected_ = 0;
            }
        }
    }
}

void RepeatFilter::Finish(char final, int width, std::string& out) {
    state_ = State::Ground;
    // Read and cleared first, so every return leaves the flag false for the next sequence.
    const bool endsString = endsString_;
    endsString_ = false;
    if (dropping_) {
        dropping_ = false;
        return;
    }
    // held_ starts with ESC [, so this is everything between that and the final byte.
    const std::string_view parameters = std::string_view(held_).substr(2);
    // A private marker or intermediate (ESC [ ? 3 b) makes it some other sequence, passed on as
    // read.
    const bool repeat =
        final == 'b' && std::all_of(parameters.begin(), parameters.end(),
                                    [](char p) { return (p >= '0' && p <= '9') || p == ';'; });
    if (!repeat) {
        out += held_;
        out += final;
        held_.clear();
        return;
    }
    size_t count = 0;
    for (size_t k = 0; k < parameters.size() && parameters[k] != ';'; ++k) {
        // Only the first parameter counts; the cap while accumulating keeps a long digit run from
        // overflowing.
        count = std::min<size_t>(count * 10 + static_cast<size_t>(parameters[k] - '0'), 100000);
    }
    // ESC [ b and ESC [ 0 b repeat once; ESC [ 300 b at width 80 repeats 80 times; a width of 0
    // still allows one.
    count = std::clamp<size_t>(count, 1, static_cast<size_t>(std::max(width, 1)));
    held_.clear();
    // The ESC that opened this sequence also closed a string; it is dropped with held_, so a
    // terminator takes its place.
    if (endsString) {
        out += "\x1b\\";  // the string the sequence's ESC ended
    }
    // With nothing shown yet, last_ is empty and the REP vanishes.
    for (size_t k = 0; k < count && !last_.empty(); ++k) {
        out += last_;
    }
}

std::string RepeatFilter::Filter(std::string_view bytes, int width) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        Step(c, width, out);
    }
    return out;
}

void RepeatFilter::Step(char c, int width, std::string& out) {
    const auto b = static_cast<unsigned char>(c);
    {
        switch (state_) {
            case State::Ground:
                Ground(c, out);
                break;
            case State::Escape:
                if (c == '[') {
                    held_ += c;
                    state_ = State::Sequence;
                } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                    out += held_;
                    out += c;
                    held_.clear();
                    state_ = State::String;
                } else if (c == kEsc) {
                    out += held_;  // held_ stays the new ESC
                } else if (b < 0x20 && c != kCan && c != kSub) {
                    out += c;  // a control inside a sequence acts at once
                } else {
                    out += held_;
                    out += c;
                    held_.clear();
                    // ESC and intermediates wait for their final byte.
                    state_ = (b >= 0x20 && b <= 0x2F) ? State::EscapeIntermediate : State::Ground;
                }
                break;
            case State::EscapeIntermediate:
                if (c == kEsc) {
                    held_.assign(1, c);
                    state_ = State::Escape;
                } else {
                    out += c;
                    // Intermediates and controls keep the sequence open; a byte from 0x30 up, CAN
                    // or SUB ends it.
                    if (!(b < 0x30) || c == kCan || c == kSub) {
                        state_ = State::Ground;
                    }
                }
                break;
            case State::Sequence:
                if (IsFinal(b)) {
                    Finish(c, width, out);
                } else if (c == kEsc || c == kCan || c == kSub) {
                    // The sequence is abandoned, as libvterm abandons it.
                    if (!dropping_) {
                        out += held_;
                    }
                    dropping_ = false;
                    endsString_ = false;
                    held_.clear();
                    state_ = State::Ground;
                    // Ground then holds a new ESC, or passes CAN or SUB on.
                    Ground(c, out);
                } else if (b < 0x20) {
                    out += c;  // a control inside a sequence acts at once
                } else if (!dropping_) {
                    held_ += c;
                    // held_ counts ESC [ too, so at most 62 further bytes fit; the rest are
                    // discarded up to a final byte or an abort.
                    if (held_.size() > kLongest) {
                        held_.clear();
                        dropping_ = true;
                    }
                }
                break;
            case State::String:
                if (c == kEsc) {
                    held_.assign(1, c);
                    state_ = State::StringEscape;
                    break;
                }
                out += c;
                // String contents never reach last_, so a REP after a title does not repeat the
                // title's text.
                if (c == kBel || c == kCan || c == kSub) {
                    state_ = State::Ground;
                }
                break;
            case State::StringEscape:
                // ESC ends the string; unless it is ESC \ it also starts
                // the next sequence, as libvterm reads it.
                if (c == '\\') {
                    out += held_;
                    out += c;
                    held_.clear();
                    state_ = State::Ground;
                } else {
                    // The byte after the ESC is read again as in Escape, with held_ still holding
                    // that ESC.
                    state_ = State::Escape;
                    endsString_ = true;
                    Step(c, width, out);
                    // Only Finish reads the flag, so it is kept only when a control sequence
                    // began.
                    endsString_ = endsString_ && state_ == State::Sequence;
                }
                break;
        }
    }
}
