/*
 * Writes and reads YMODEM block 0. HeaderFor builds "name NUL size[ mtime] NUL". ReadHeader takes
 * the name up to the first NUL, then uses Number to parse the decimal size and octal time, so any
 * unreadable field just stays unknown.
 */
#include "transfer/YmodemHeader.h"

#include <cstdio>

#include "transfer/XmodemBlock.h"

namespace ymodem {

namespace {

// Digits in base from position i on, stopping at the first other byte;
// nullopt if there are none or the value passes limit.
std::optional<uint64_t> Number(std::span<const uint8_t> bytes, size_t& i, unsigned base,
                               uint64_t limit) {
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] < '0' + base; ++i, ++digits) {
        const unsigned digit = bytes[i] - '0';
        // Checks for overflow before multiplying. With a limit of 255 in base 10: value 25 and
        // digit 6 give 249/10 = 24, and since 25 > 24 it fails. Digit 5 gives 25, which is not
        // above 25, so the result is 255.
        if (value > (limit - digit) / base) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::string> HeaderFor(const TransferFile& file) {
    char numbers[64];
    // A time of 0 or less is left out, because readers treat 0 as unknown.
    if (file.mtime > 0) {
        std::snprintf(numbers, sizeof numbers, "%llu %llo",
                      static_cast<unsigned long long>(file.size),
                      static_cast<unsigned long long>(file.mtime));
    } else {
        std::snprintf(numbers, sizeof numbers, "%llu", static_cast<unsigned long long>(file.size));
    }
    std::string header = file.name;
    header.push_back('\0');
    header += numbers;
    header.push_back('\0');
    // An empty name is refused, because a block 0 with an empty name ends the batch.
    if (header.size() > xmodem::kLong || file.name.empty()) {
        return std::nullopt;
    }
    return header;
}

std::optional<Header> ReadHeader(std::span<const uint8_t> payload) {
    // A leading NUL is the empty block 0 that ends the batch.
    if (payload.empty() || payload[0] == 0) {
        return std::nullopt;
    }
    Header header;
    size_t i = 0;
    while (i < payload.size() && payload[i] != 0) {
        header.name.push_back(static_cast<char>(payload[i++]));
    }
    // This skips the name's NUL. If there was none, i passes the end, Number finds no digits, and
    // size stays unknown.
    ++i;
    header.size = Number(payload, i, 10, UINT64_MAX);
    // A time is read only after a readable size and a single space.
    if (header.size && i < payload.size() && payload[i] == ' ') {
        ++i;
        header.mtime = Number(payload, i, 8, INT64_MAX);
        // An mtime that parsed as 0 becomes unknown.
        if (header.mtime == 0) {
            header.mtime.reset();
        }
    }
    return header;
}

}  // namespace ymodem
