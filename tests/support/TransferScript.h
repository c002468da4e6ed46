#pragma once

#include <cstdint>
#include <string>

#include "transfer/TransferEngine.h"
#include "transfer/XmodemBlock.h"

// Small helpers for driving a transfer engine by hand in the engines' tests.

inline std::string Text(uint8_t byte, size_t count = 1) {
    return std::string(count, static_cast<char>(byte));
}

// Feeds bytes at now and returns what the engine answered.
inline std::string Feed(TransferEngine& engine, const std::string& bytes, int64_t now) {
    engine.Feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, now);
    return engine.TakeOutput();
}

inline std::string Tick(TransferEngine& engine, int64_t now) {
    engine.Tick(now);
    return engine.TakeOutput();
}

// One block as it goes on the wire.
inline std::string Block(uint8_t number, const std::string& data, size_t size, bool crc) {
    std::string out;
    xmodem::AppendBlock(number, {reinterpret_cast<const uint8_t*>(data.data()), data.size()}, size,
                        crc, out);
    return out;
}

// The file's bytes: every byte value once, 0 to 255.
inline std::string EveryByte() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// count bytes of a fixed pseudo-random pattern.
inline std::string Pattern(size_t count) {
    std::string bytes(count, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}
