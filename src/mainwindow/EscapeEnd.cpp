#include "mainwindow/EscapeEnd.h"

namespace {

constexpr uint8_t BEL = 7;

// The byte after ESC that opens a string: OSC, DCS, SOS, PM, APC.
bool IsStringIntroducer(uint8_t b) {
    return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_';
}

// ECMA-48's final bytes of a control sequence.
bool IsStandardFinal(uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}

}  // namespace

bool IsEscapeActionByte(uint8_t b) {
    switch (b) {
        case '*':
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'H':
        case 'J':
        case 'K':
        case 'L':
        case 'M':
        case 'f':
        case 's':
        case 'u':
            return true;
        default:
            return false;
    }
}

bool EndsEscapeSequence(std::string_view sequence, uint8_t b) {
    const bool introducer = sequence.size() == 1 && (b == '[' || IsStringIntroducer(b));
    const bool string =
        sequence.size() > 1 && IsStringIntroducer(static_cast<uint8_t>(sequence[1]));
    return !introducer && (string ? b == BEL : IsEscapeActionByte(b) || IsStandardFinal(b));
}
