#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The character set a console reads its bytes in. The bytes themselves are
// kept as received; a set only says where each character starts, how many
// cells it takes and (where a plain table can) which character it is.
enum class Charset : uint8_t { Latin1, Utf8, Cp437, Windows1252, Gb18030, ShiftJis };

inline constexpr std::array<Charset, 6> kCharsets = {Charset::Utf8,    Charset::Latin1,
                                                     Charset::Cp437,   Charset::Windows1252,
                                                     Charset::Gb18030, Charset::ShiftJis};

// What the settings file and the menus call a set: "UTF-8", "Latin-1",
// "CP437", "Windows-1252", "GB18030", "Shift-JIS".
std::string_view CharsetName(Charset charset);
// The set of a name (ASCII case and '-'/'_' do not matter); none for an
// unknown name.
std::optional<Charset> CharsetNamed(std::string_view name);

// One byte, one character: the text's bytes and its cells agree.
constexpr bool IsSingleByte(Charset charset) {
    return charset == Charset::Latin1 || charset == Charset::Cp437 ||
           charset == Charset::Windows1252;
}

// The replacement mark a malformed or cut sequence shows as.
inline constexpr char32_t kReplacement = 0xFFFD;
// The code of a well-formed multi-byte character of a set that only its
// codec's tables map (GB18030, Shift-JIS): the caller decodes its bytes.
inline constexpr char32_t kCodecDecodes = 0xFFFFFFFF;

// The character at the start of some bytes.
struct CharStep {
    uint32_t length;  // bytes, at least 1
    uint32_t cells;   // 1, or 2 for a wide character
    char32_t code;    // the character, kReplacement, or kCodecDecodes
};

// The character bytes start with (bytes not empty). A malformed sequence, or
// one cut short by the end of bytes, is its longest well-formed beginning
// (at least one byte) shown as one kReplacement: it never takes a byte that
// cannot continue it, so the bytes after it read as themselves.
CharStep StepAt(Charset charset, std::string_view bytes);

// The character of byte b in a single-byte set (and of an ASCII byte in any).
char32_t SingleByteCode(Charset charset, uint8_t b);

// East Asian wide and fullwidth characters: two cells.
bool IsWide(char32_t code);

// Whether bytes are all ASCII (read eight at a time).
bool IsAscii(std::string_view bytes);
