/*
 * Builds XMODEM blocks on the wire. AppendBlock writes the header and the SUB-padded data, then
 * runs Crc16 or Checksum over the payload it has just appended.
 */
#include "transfer/XmodemBlock.h"

namespace xmodem {

uint16_t Crc16(std::span<const uint8_t> bytes) {
    uint16_t crc = 0;
    for (const uint8_t byte : bytes) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // Top bit first: when a set bit shifts out, the polynomial 0x1021 is folded in.
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                      : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

uint8_t Checksum(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (const uint8_t byte : bytes) {
        // The sum wraps modulo 256: 200 + 100 gives 44.
        sum = static_cast<uint8_t>(sum + byte);
    }
    return sum;
}

void AppendBlock(uint8_t number, std::span<const uint8_t> data, size_t size, bool crc,
                 std::string& out) {
    const size_t start = out.size();
    // Any size other than 1024 is marked SOH.
    out.push_back(static_cast<char>(size == kLong ? STX : SOH));
    out.push_back(static_cast<char>(number));
    // Block 1 is followed by 254.
    out.push_back(static_cast<char>(255 - number));
    out.append(data.begin(), data.end());
    out.append(size - data.size(), static_cast<char>(SUB));
    const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(out.data()) + start + 3,
                                           size);
    // The check is computed before the next push_back, because that push_back may reallocate out
    // and leave payload pointing at freed memory.
    if (crc) {
        const uint16_t check = Crc16(payload);
        out.push_back(static_cast<char>(check >> 8));
        out.push_back(static_cast<char>(check & 0xFF));
    } else {
        out.push_back(static_cast<char>(Checksum(payload)));
    }
}

}  // namespace xmodem
