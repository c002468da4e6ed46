#pragma once

#include <array>
#include <string>
#include <string_view>

// A quick-send macro: a named run of bytes with an optional line end, sent
// once or again and again on a timer. Twelve of them, one per function key.

enum class MacroLineEnd { None, CR, LF, CRLF };

struct Macro {
    std::string Name;  // the button's caption, 8-bit text; may be empty
    std::string Text;  // the bytes, in the macro notation (MacroNotation.h)
    MacroLineEnd LineEnd = MacroLineEnd::None;
    int Repeat = 0;  // milliseconds from one send to the next; 0 sends once

    bool operator==(const Macro&) const = default;
};

inline constexpr int kMacroCount = 12;
using MacroSet = std::array<Macro, kMacroCount>;

// "", "\r", "\n" or "\r\n".
std::string_view LineEndBytes(MacroLineEnd lineEnd);

// Nothing to send: no text and no line end.
bool IsEmpty(const Macro& macro);

// What one send of the macro writes: the text's bytes, then the line end.
// A text that is no notation raises Exception naming the fault; a macro
// that reached a bar or a file through this program's own checks has none.
std::string SentBytes(const Macro& macro);
