#pragma once

#include <cstdint>

// A window message as the controls' window procedures see it. For WM_CHAR the
// low word of WParam is the character code and the high word marks where the
// character came from (0 typed by the user, 1 synthesized by the receive path);
// LParam is the key data: repeat count in the low word, scan code above it.
struct TMessage {
    uint32_t Msg = 0;
    uint32_t WParam = 0;
    int32_t LParam = 0;
    int32_t Result = 0;
};

constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;

// Key data of one press of the A key: repeat count 1, scan code 0x1E.
constexpr int32_t KEYDATA_A = 1966081;

inline uint16_t LoWord(uint32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}
inline uint16_t HiWord(uint32_t value) {
    return static_cast<uint16_t>(value >> 16);
}
inline uint32_t MakeWParam(uint16_t low, uint16_t high) {
    return static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
}
