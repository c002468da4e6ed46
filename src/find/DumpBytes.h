#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The bytes the dump list shows in a line's hex columns. A dump line is 65
// characters: sixteen fields of two upper-case hex digits with a blank
// between them (47 characters), " :", and the 16-character column of
// characters; a line in progress has blanks where its bytes are still to
// come. Any other line (a timestamp) shows no bytes.
namespace DumpBytes {

constexpr size_t kLineWidth = 65;
constexpr size_t kBytesPerLine = 16;

// The column of byte k's first hex digit in a dump line.
constexpr size_t ColumnOf(size_t k) {
    return 3 * k;
}

// Appends the bytes of line, in order, with the column of each one's first
// digit; returns how many there were.
size_t Read(std::string_view line, std::vector<uint8_t>& bytes, std::vector<uint8_t>& columns);

}  // namespace DumpBytes
