/*
 * Turns the hex fields of one dump line back into bytes, appending each byte together with the
 * column of its first hex digit, and stops at the first field that is not a byte yet.
 */
#include "find/DumpBytes.h"

namespace {

constexpr size_t kHexWidth = 47;

int Digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

size_t DumpBytes::Read(std::string_view line, std::vector<uint8_t>& bytes,
                       std::vector<uint8_t>& columns) {
    // A line of any other width, or without " :" right after the hex area, yields no bytes.
    if (line.size() != kLineWidth || line[kHexWidth] != ' ' || line[kHexWidth + 1] != ':') {
        return 0;
    }
    size_t k = 0;
    for (; k < kBytesPerLine; ++k) {
        const int high = Digit(line[ColumnOf(k)]);
        const int low = Digit(line[ColumnOf(k) + 1]);
        if (high < 0 || low < 0) {
            // Lower-case digits and the blanks of a line in progress both give -1, so a line
            // holding 5 bytes so far returns 5.
            break;
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        columns.push_back(static_cast<uint8_t>(ColumnOf(k)));
    }
    return k;
}
