#include "text/Charset.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The upper halves of the two single-byte sets that differ from Latin-1.
// Code page 437, as the PC's firmware draws it: letters, box drawing, Greek
// and mathematical signs.
constexpr std::array<char16_t, 128> kCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Windows-1252's 0x80..0x9F (the five bytes it leaves unused stay the C1
// controls of the same value); the rest is Latin-1.
constexpr std::array<char16_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr std::array<std::string_view, 6> kNames = {"Latin-1",      "UTF-8",   "CP437",
                                                    "Windows-1252", "GB18030", "Shift-JIS"};

bool InRange(uint8_t b, uint8_t low, uint8_t high) {
    return b >= low && b <= high;
}

uint8_t At(std::string_view bytes, size_t i) {
    return static_cast<uint8_t>(bytes[i]);
}

CharStep Replacement(uint32_t length) {
    return {length, 1, kReplacement};
}

CharStep Utf8Step(std::string_view bytes) {
    const uint8_t lead = At(bytes, 0);
    if (lead < 0x80) {
        return {1, 1, lead};
    }
    // The bytes that follow the lead: how many, and the range the first of
    // them must lie in (which rules out overlong forms and surrogates).
    uint32_t more = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    char32_t code = 0;
    if (InRange(lead, 0xC2, 0xDF)) {
        more = 1;
        code = lead & 0x1F;
    } else if (InRange(lead, 0xE0, 0xEF)) {
        more = 2;
        code = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (InRange(lead, 0xF0, 0xF4)) {
        more = 3;
        code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return Replacement(1);
    }
    uint32_t length = 1;
    for (; length <= more; ++length) {
        if (length >= bytes.size() || !InRange(At(bytes, length), low, high)) {
            return Replacement(length);
        }
        code = (code << 6) | (At(bytes, length) & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {length, IsWide(code) ? 2u : 1u, code};
}

CharStep ShiftJisStep(std::string_view bytes) {
    const uint8_t lead = At(bytes, 0);
    if (lead < 0x80) {
        return {1, 1, lead};
    }
    if (InRange(lead, 0xA1, 0xDF)) {  // halfwidth katakana
        return {1, 1, static_cast<char32_t>(0xFF61 + (lead - 0xA1))};
    }
    if (!InRange(lead, 0x81, 0x9F) && !InRange(lead, 0xE0, 0xFC)) {
        return Replacement(1);
    }
    if (bytes.size() < 2) {
        return Replacement(1);
    }
    const uint8_t trail = At(bytes, 1);
    if (!InRange(trail, 0x40, 0x7E) && !InRange(trail, 0x80, 0xFC)) {
        return Replacement(1);
    }
    return {2, 2, kCodecDecodes};
}

CharStep Gb18030Step(std::string_view bytes) {
    const uint8_t lead = At(bytes, 0);
    if (lead < 0x80) {
        return {1, 1, lead};
    }
    if (!InRange(lead, 0x81, 0xFE) || bytes.size() < 2) {
        return Replacement(1);
    }
    const uint8_t second = At(bytes, 1);
    if (InRange(second, 0x40, 0x7E) || InRange(second, 0x80, 0xFE)) {
        return {2, 2, kCodecDecodes};
    }
    if (!InRange(second, 0x30, 0x39)) {
        return Replacement(1);
    }
    if (bytes.size() < 3 || !InRange(At(bytes, 2), 0x81, 0xFE)) {
        return Replacement(2);
    }
    if (bytes.size() < 4 || !InRange(At(bytes, 3), 0x30, 0x39)) {
        return Replacement(3);
    }
    // Four bytes from 0x90 on are the planes beyond the first, where the
    // ideographs are; below, mostly letters and signs of one cell.
    return {4, lead >= 0x90 ? 2u : 1u, kCodecDecodes};
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c == '_' ? '-' : c;
}

}  // namespace

std::string_view CharsetName(Charset charset) {
    return kNames[static_cast<size_t>(charset)];
}

std::optional<Charset> CharsetNamed(std::string_view name) {
    for (const Charset charset : kCharsets) {
        const std::string_view known = CharsetName(charset);
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(),
                       [](char a, char b) { return Lower(a) == Lower(b); })) {
            return charset;
        }
    }
    return std::nullopt;
}

CharStep StepAt(Charset charset, std::string_view bytes) {
    switch (charset) {
        case Charset::Utf8:
            return Utf8Step(bytes);
        case Charset::ShiftJis:
            return ShiftJisStep(bytes);
        case Charset::Gb18030:
            return Gb18030Step(bytes);
        default:
            return {1, 1, SingleByteCode(charset, At(bytes, 0))};
    }
}

char32_t SingleByteCode(Charset charset, uint8_t b) {
    if (b < 0x80) {
        return b;
    }
    if (charset == Charset::Cp437) {
        return kCp437[b - 0x80];
    }
    if (charset == Charset::Windows1252 && b < 0xA0) {
        return kWindows1252[b - 0x80];
    }
    return b;
}

bool IsWide(char32_t code) {
    if (code < 0x1100 || (code > 0x115F && code < 0x2E80)) {
        return false;  // most text: Latin, Greek, Cyrillic, signs, box drawing
    }
    // The ranges terminals agree on (libvterm's among them, so the terminal's
    // scrollback reads back at the widths it was drawn with).
    static constexpr std::array<std::pair<char32_t, char32_t>, 14> kWide = {{
        {0x1100, 0x115F},    // Hangul Jamo initials
        {0x2E80, 0x303E},    // CJK radicals, punctuation
        {0x3041, 0x33FF},    // kana, CJK compatibility
        {0x3400, 0x4DBF},    // CJK extension A
        {0x4E00, 0x9FFF},    // CJK unified ideographs
        {0xA000, 0xA4CF},    // Yi
        {0xAC00, 0xD7A3},    // Hangul syllables
        {0xF900, 0xFAFF},    // CJK compatibility ideographs
        {0xFE30, 0xFE4F},    // CJK compatibility forms
        {0xFF00, 0xFF60},    // full-width forms
        {0xFFE0, 0xFFE6},    // full-width signs
        {0x1F300, 0x1F64F},  // pictographs, emoticons
        {0x1F900, 0x1F9FF},  // supplemental pictographs
        {0x20000, 0x3FFFD},  // CJK extensions B and beyond
    }};
    for (const auto& [first, last] : kWide) {
        if (code >= first && code <= last) {
            return true;
        }
    }
    return false;
}

bool IsAscii(std::string_view bytes) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        uint64_t words[4];
        std::memcpy(words, bytes.data() + i, sizeof words);
        if (((words[0] | words[1] | words[2] | words[3]) & kHigh) != 0) {
            return false;
        }
    }
    uint64_t high = 0;
    for (; i < bytes.size(); ++i) {
        high |= static_cast<uint8_t>(bytes[i]);
    }
    return (high & kHigh) == 0;
}
