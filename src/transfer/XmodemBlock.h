#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The bytes of XMODEM and YMODEM: control characters, the two block checks,
// and a block as it goes on the wire.
namespace xmodem {

constexpr uint8_t SOH = 0x01;  // a 128-byte block follows
constexpr uint8_t STX = 0x02;  // a 1024-byte block follows
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t BS = 0x08;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t SUB = 0x1A;  // pads the last block
constexpr uint8_t CRC = 'C';   // a receiver's request for CRC-16 blocks

constexpr size_t kShort = 128;
constexpr size_t kLong = 1024;
// The longest block on the wire: header, 1024 bytes, CRC.
constexpr size_t kMaxFrame = 3 + kLong + 2;

// CRC-16/XMODEM: polynomial 0x1021, initial 0, sent high byte first.
uint16_t Crc16(std::span<const uint8_t> bytes);
// The 8-bit sum of the bytes.
uint8_t Checksum(std::span<const uint8_t> bytes);

// Appends one block: SOH or STX by size (128 or 1024), number, its
// complement, data padded with SUB up to size, and the CRC (crc) or the
// checksum. data must not be longer than size.
void AppendBlock(uint8_t number, std::span<const uint8_t> data, size_t size, bool crc,
                 std::string& out);

}  // namespace xmodem
