/*
 * Turns a macro into the bytes one send writes. The text goes through the notation parser, and the
 * line end's bytes follow it, so a macro with text "AT" and line end CRLF writes 41 54 0D 0A.
 */
#include "macros/Macro.h"

#include "base/Exception.h"
#include "macros/MacroNotation.h"

std::string_view LineEndBytes(MacroLineEnd lineEnd) {
    switch (lineEnd) {
        case MacroLineEnd::CR:
            return "\r";
        case MacroLineEnd::LF:
            return "\n";
        case MacroLineEnd::CRLF:
            return "\r\n";
        case MacroLineEnd::None:
            break;
    }
    // None leaves the switch and gets the empty view, so appending it adds nothing.
    return {};
}

bool IsEmpty(const Macro& macro) {
    return macro.Text.empty() && macro.LineEnd == MacroLineEnd::None;
}

std::string SentBytes(const Macro& macro) {
    ParsedNotation parsed = ParseNotation(macro.Text);
    if (parsed.Fault) {
        throw Exception("The macro \"" + macro.Name +
                        "\" cannot be sent: " + DescribeFault(*parsed.Fault));
    }
    return parsed.Bytes + std::string(LineEndBytes(macro.LineEnd));
}
