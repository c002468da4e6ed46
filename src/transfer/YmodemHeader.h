#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "transfer/TransferFiles.h"

// YMODEM's block 0: the file's name, a NUL, its size in decimal, a space and
// its modification time in octal, then NULs. A block 0 whose name is empty
// ends the batch.
namespace ymodem {

// The payload of block 0 for file (without the padding), or nullopt when the
// name is too long for a 1024-byte block.
std::optional<std::string> HeaderFor(const TransferFile& file);

struct Header {
    std::string name;              // as announced, not yet made safe
    std::optional<uint64_t> size;  // absent, unreadable or too large: unknown
    std::optional<int64_t> mtime;  // likewise; 0 counts as unknown
};

// Reads a received block 0; nullopt for the empty one that ends the batch.
std::optional<Header> ReadHeader(std::span<const uint8_t> payload);

}  // namespace ymodem
