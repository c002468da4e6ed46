/*
 * Parses the macro notation into bytes and writes bytes back in it. ParseNotation chooses the hex
 * or the text parser by the marker at the very start. Each parser walks the text once, appending
 * bytes, and stops at the first fault with its index. FormatNotation writes only escapes,
 * printable ASCII and \xHH, and the text parser reads each of them back as the same byte.
 */
#include "macros/MacroNotation.h"

#include <utility>

#include "base/DigitText.h"

namespace {

// Two hexadecimal digits at text[at], or -1.
int HexPair(std::string_view text, std::size_t at) {
    // The bounds check comes first, so "\x4" at the end of a text is a fault rather than a read
    // past it.
    if (at + 2 > text.size()) {
        return -1;
    }
    const int high = HexDigitValue(text[at]);
    const int low = HexDigitValue(text[at + 1]);
    // A digit value below zero marks a non-digit; "41" gives 4 * 16 + 1 = 65.
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool StandsForItself(unsigned char c) {
    // Control characters below 0x20, 0x7F and 0x80..0x9F are not included.
    return (c >= 0x20 && c <= 0x7E) || c >= 0xA0;
}

std::string HexDigits(unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The high nibble, then the low one: 0x1B gives "1B".
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

ParsedNotation Fault(std::size_t position, std::string reason) {
    return {{}, NotationFault{position, std::move(reason)}};
}

ParsedNotation ParseHex(std::string_view text) {
    std::string bytes;
    // Parsing starts after the marker; blanks right after it are skipped like any others.
    std::size_t i = kHexMarker.size();
    while (i < text.size()) {
        // Blanks are skipped only between pairs: in "hex: 0 2" the pair read at '0' is "0 ", a
        // fault at that '0'.
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        const int byte = HexPair(text, i);
        if (byte < 0) {
            return Fault(i, "a byte is two hexadecimal digits");
        }
        bytes += static_cast<char>(byte);
        i += 2;
    }
    return {bytes, std::nullopt};
}

// The byte an escape letter stands for, or -1.
int EscapedByte(char letter) {
    switch (letter) {
        case 'r':
            return '\r';
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'e':
            return 0x1B;
        case '0':
            return 0;
        case '\\':
            return '\\';
        default:
            return -1;
    }
}

ParsedNotation ParseText(std::string_view text) {
    std::string bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            if (i + 1 == text.size()) {
                return Fault(i, "a lone \\ at the end; write \\\\ for a backslash");
            }
            const char letter = text[i + 1];
            if (letter == 'x') {
                // Digits are read after the backslash and the 'x', but a fault is reported at the
                // backslash, the start of the escape.
                const int byte = HexPair(text, i + 2);
                if (byte < 0) {
                    return Fault(i, "\\x takes two hexadecimal digits");
                }
                bytes += static_cast<char>(byte);
                // Consumes the backslash, the 'x' and both digits.
                i += 4;
                continue;
            }
            const int byte = EscapedByte(letter);
            if (byte < 0) {
                return Fault(
                    i, std::string("unknown escape \\") + letter + "; write \\\\ for a backslash");
            }
            bytes += static_cast<char>(byte);
            i += 2;
            continue;
        }
        // A raw tab in the text is refused here with the hint to write \x09.
        if (!StandsForItself(c)) {
            return Fault(i, "the control character " + HexDigits(c) + " as itself; write \\x" +
                                HexDigits(c));
        }
        bytes += static_cast<char>(c);
        ++i;
    }
    return {bytes, std::nullopt};
}

}  // namespace

ParsedNotation ParseNotation(std::string_view text) {
    // The marker is matched exactly and case-sensitively, so "HEX: 41" is parsed as text and gives
    // those eight characters' bytes.
    return text.starts_with(kHexMarker) ? ParseHex(text) : ParseText(text);
}

std::string FormatNotation(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
            // The escapes are handled before the printable test because the backslash itself is
            // printable.
            case '\\':
                text += "\\\\";
                continue;
            case '\r':
                text += "\\r";
                continue;
            case '\n':
                text += "\\n";
                continue;
            case '\t':
                text += "\\t";
                continue;
            case 0x1B:
                text += "\\e";
                continue;
            case 0:
                text += "\\0";
                continue;
            default:
                break;
        }
        // Bytes that begin with the marker must not read as the hex form.
        const bool opensMarker = i == 0 && bytes.starts_with(kHexMarker);
        if (c >= 0x20 && c <= 0x7E && !opensMarker) {
            text += static_cast<char>(c);
        } else {
            // Bytes 0xA0..0xFF would parse as themselves, but they are written as \xHH to keep the
            // output within printable ASCII.
            text += "\\x" + HexDigits(c);
        }
    }
    return text;
}

std::string DescribeFault(const NotationFault& fault) {
    // Position counts from 0, so index 4 is shown as character 5.
    return "character " + std::to_string(fault.Position + 1) + ": " + fault.Reason;
}
