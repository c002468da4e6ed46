#include "terminal/InputGuard.h"

#include <algorithm>

namespace {

constexpr char kNul = '\0';
constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr char kCan = '\x18';
constexpr char kSub = '\x1a';
constexpr char kDel = '\x7f';
// The first byte of the UTF-8 forms of U+0080 to U+00BF.
constexpr char kLeadC2 = '\xc2';
// U+FFFD, which libvterm shows for malformed UTF-8.
constexpr std::string_view kReplacement = "\xef\xbf\xbd";

bool IsFinal(unsigned char c) {
    return c >= 0x40 && c <= 0x7E;
}

bool IsIntermediate(unsigned char c) {
    return c >= 0x20 && c <= 0x2F;
}

// The length of a UTF-8 character from its first byte as libvterm reads it
// (the old five and six byte forms included); 0 for a byte that starts none
// or is a character of its own.
size_t Utf8Length(unsigned char lead) {
    return lead < 0xC0   ? 0
           : lead < 0xE0 ? 2
           : lead < 0xF0 ? 3
           : lead < 0xF8 ? 4
           : lead < 0xFC ? 5
           : lead < 0xFE ? 6
                         : 0;
}

// ESC [ ? followed by parameters: whether libvterm takes it, with final h or
// l, as entering or leaving the alternate screen (it reads only the first
// parameter of a private mode sequence).
bool SwitchesScreens(std::string_view held) {
    if (!held.starts_with("\x1b[?")) {
        return false;
    }
    const std::string_view parameters = held.substr(3);
    if (parameters.find_first_not_of("0123456789;:") != std::string_view::npos) {
        return false;
    }
    long mode = -1;
    for (size_t k = 0; k < parameters.size() && parameters[k] >= '0' && parameters[k] <= '9'; ++k) {
        mode = std::max(mode, 0L) * 10 + (parameters[k] - '0');
    }
    return mode == 1047 || mode == 1049;
}

}  // namespace

void InputGuard::Filter(std::string_view bytes, int width, std::string& out) {
    out.clear();
    switches_.clear();
    out.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        // Plain ASCII text, most of what a device sends, passes as a run.
        if (state_ == State::Ground && current_.empty()) {
            size_t end = at;
            while (end < bytes.size() && bytes[end] >= ' ' && bytes[end] < kDel) {
                ++end;
            }
            if (end > at) {
                out.append(bytes.substr(at, end - at));
                last_.assign(1, bytes[end - 1]);
                at = end;
                continue;
            }
        }
        Step(bytes[at], width, out);
        ++at;
    }
}

void InputGuard::Abandon() {
    held_.clear();
    dropping_ = false;
    length_ = 0;
    separators_ = 0;
    digits_ = 0;
    intermediate_ = false;
}

void InputGuard::Step(char c, int width, std::string& out) {
    const auto b = static_cast<unsigned char>(c);
    if (c == kNul || c == kDel) {
        return;
    }
    if (c == kCan || c == kSub) {
        Abandon();  // as libvterm abandons what is open
        state_ = State::Ground;
        out += c;
        return;
    }
    if (c == kEsc) {
        if (state_ == State::String) {
            held_ += c;  // the end of the string, or of it and the start of a sequence
            state_ = State::StringEscape;
        } else {
            Abandon();  // as libvterm abandons what is open
            held_.assign(1, c);
            state_ = State::Escape;
        }
        return;
    }
    if (c == kBel && state_ == State::String) {
        out += held_;
        out += c;
        Abandon();
        state_ = State::Ground;
        return;
    }
    if (b < 0x20) {
        out += c;  // a control acts at once, inside a sequence or string too
        return;
    }
    switch (state_) {
        case State::Ground:
            Ground(c, out);
            break;
        case State::Escape:
            if (c == '[') {
                held_ += c;
                state_ = State::Sequence;
            } else if (c == ']' || c == 'P') {
                held_ += c;
                state_ = State::String;
            } else if (IsIntermediate(b)) {
                if (held_.size() < kLongest) {
                    held_ += c;  // libvterm keeps no more either
                }
            } else if (b < 0x80) {
                out += held_;
                out += c;
                Abandon();
                state_ = State::Ground;
            }
            // libvterm ignores other bytes here.
            break;
        case State::Sequence:
            if (IsFinal(b)) {
                Finish(c, width, out);
            } else if (b >= 0x80 || (intermediate_ && !IsIntermediate(b))) {
                // libvterm ends the sequence here without acting on it.
                Abandon();
                state_ = State::Ground;
            } else if (!dropping_) {
                bool keep = true;
                if (IsIntermediate(b)) {
                    intermediate_ = true;
                } else if (c == ';' || c == ':') {
                    ++separators_;
                    digits_ = 0;
                } else if (c >= '0' && c <= '9') {
                    keep = ++digits_ <= kMostDigits;
                }
                if (keep && separators_ < kMostParameters) {
                    held_ += c;
                }
                if (++length_ > kLongest) {
                    held_.clear();
                    dropping_ = true;
                }
            }
            break;
        case State::String:
            if (held_.size() < kLongestString) {
                held_ += c;
            }
            break;
        case State::StringEscape:
            if (c == '\\') {
                out += held_;
                out += c;
                Abandon();
                state_ = State::Ground;
            } else {
                // The string ends unfinished, which libvterm drops, and the
                // ESC starts a sequence.
                Abandon();
                held_.assign(1, kEsc);
                state_ = State::Escape;
                Step(c, width, out);
            }
            break;
    }
}

void InputGuard::Ground(char c, std::string& out) {
    const auto b = static_cast<unsigned char>(c);
    if (!current_.empty() && b >= 0x80 && b < 0xC0) {
        current_ += c;
        if (current_.size() == expected_) {
            // U+0080 to U+009F, the C1 controls, are dropped.
            if (current_[0] != kLeadC2 || b >= 0xA0) {
                out += current_;
                last_ = current_;
            }
            current_.clear();
        }
        return;
    }
    if (!current_.empty()) {
        out += kReplacement;  // a character cut short, shown as libvterm shows it
        last_ = kReplacement;
        current_.clear();
    }
    expected_ = Utf8Length(b);
    if (expected_ != 0) {
        current_.assign(1, c);
    } else if (b < 0x80) {
        out += c;
        last_.assign(1, c);
    } else {
        out += kReplacement;  // a byte that starts no character
        last_ = kReplacement;
    }
}

void InputGuard::Finish(char final, int width, std::string& out) {
    state_ = State::Ground;
    if (dropping_) {
        Abandon();
        return;
    }
    const std::string_view parameters = std::string_view(held_).substr(2);
    const bool repeat =
        final == 'b' && std::all_of(parameters.begin(), parameters.end(),
                                    [](char p) { return (p >= '0' && p <= '9') || p == ';'; });
    if (!repeat) {
        const size_t begin = out.size();
        const bool switches = (final == 'h' || final == 'l') && SwitchesScreens(held_);
        out += held_;
        out += final;
        if (switches) {
            switches_.emplace_back(begin, out.size());
        }
        Abandon();
        return;
    }
    size_t count = 0;
    for (size_t k = 0; k < parameters.size() && parameters[k] != ';'; ++k) {
        count = std::min<size_t>(count * 10 + static_cast<size_t>(parameters[k] - '0'), 100000);
    }
    count = std::clamp<size_t>(count, 1, static_cast<size_t>(std::max(width, 1)));
    Abandon();
    for (size_t k = 0; k < count && !last_.empty(); ++k) {
        out += last_;
    }
}
