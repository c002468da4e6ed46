#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Arguments.h"

// The bytes of a flood, produced in chunks without per-byte work, so the
// simulator outruns any reader.
//   Text80:   lines of 80 printable characters, each followed by CR LF; the
//             characters shift by one from line to line.
//   LongLine: printable characters with no CR or LF at all.
//   Binary:   pseudo-random bytes of every value, the same on every run.
// The last line of text may be cut short to make exactly `total` bytes.
class FloodSource {
  public:
    FloodSource(FloodKind kind, std::uint64_t total);

    // Fills buffer with up to size next bytes; returns how many, 0 at the end.
    std::size_t Next(char* buffer, std::size_t size);

  private:
    FloodKind FKind;
    std::uint64_t FLeft;
    std::string FPattern;  // text kinds: one period of the repeating text
    std::size_t FPatternAt = 0;
    std::uint64_t FRandom = 0x9E3779B97F4A7C15ull;
};
