/*
 * Converts between code points and UTF-8 one character at a time. AppendUtf8 picks one to four
 * bytes by the code point's range. NextUtf8 reads the lead byte to learn how many continuation
 * bytes follow, checks each, and turns any bad, cut-off or overlong sequence into U+FFFD.
 */
#include "terminal/Utf8.h"

void AppendUtf8(std::string& text, char32_t ch) {
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
        ch = 0xFFFD;
    }
    if (ch < 0x80) {
        text += static_cast<char>(ch);
    } else if (ch < 0x800) {
        // For example U+00E9 gives 0xC0|0x03 = C3, then 0x80|0x29 = A9.
        text += static_cast<char>(0xC0 | (ch >> 6));
        text += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        text += static_cast<char>(0xE0 | (ch >> 12));
        text += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (ch >> 18));
        text += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

// pos must be below text.size(), since text[pos] is read before any check.
char32_t NextUtf8(std::string_view text, size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int more = 0;
    char32_t ch = 0;
    char32_t least = 0;  // the smallest code point that needs this many bytes
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        ch = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        ch = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        ch = lead & 0x07;
        least = 0x10000;
    } else {
        ++pos;
        return 0xFFFD;
    }
    // The sequence needs more bytes after the lead; a two-byte lead as the last byte leaves 1 <=
    // 1, so it reads as U+FFFD.
    if (text.size() - pos <= static_cast<size_t>(more)) {
        ++pos;
        return 0xFFFD;
    }
    for (int k = 1; k <= more; ++k) {
        const auto next = static_cast<unsigned char>(text[pos + static_cast<size_t>(k)]);
        if ((next & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is read again as
            // a start of its own.
            ++pos;
            return 0xFFFD;
        }
        ch = (ch << 6) | (next & 0x3F);
    }
    // This rejects overlong forms: C0 80 decodes to 0, below 0x80, and reads as U+FFFD.
    if (ch < least || ch > 0x10FFFF) {
        ++pos;
        return 0xFFFD;
    }
    pos += static_cast<size_t>(more) + 1;
    return ch;
}
