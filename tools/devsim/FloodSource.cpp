/*
 * Produces the bytes of a flood chunk by chunk. The constructor builds one period of repeating
 * text with Pattern; for Binary the pattern is empty. Next hands out as many bytes as fit in the
 * buffer and are still owed. It copies text from a pattern position that carries over between
 * calls, or draws Binary bytes from an xorshift generator whose state also persists.
 */
#include "FloodSource.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kFirstPrintable = '!';
// '!' through '~' gives 94 printable characters.
constexpr int kPrintableCount = '~' - '!' + 1;

std::string Pattern(FloodKind kind) {
    std::string pattern;
    if (kind == FloodKind::LongLine) {
        for (int c = 0; c < kPrintableCount; ++c) {
            pattern += static_cast<char>(kFirstPrintable + c);
        }
    } else if (kind == FloodKind::Text80) {
        for (int line = 0; line < kPrintableCount; ++line) {
            for (int column = 0; column < 80; ++column) {
                pattern += static_cast<char>(kFirstPrintable + (line + column) % kPrintableCount);
            }
            pattern += "\r\n";
        }
    }
    return pattern;
}

}  // namespace

FloodSource::FloodSource(FloodKind kind, std::uint64_t total)
    : FKind(kind), FLeft(total), FPattern(Pattern(kind)) {}

std::size_t FloodSource::Next(char* buffer, std::size_t size) {
    // The request is clamped to the bytes still owed. With 100 left and a 65536-byte buffer, this
    // call returns 100 and the next returns 0.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, FLeft));
    FLeft -= count;
    if (FKind == FloodKind::Binary) {
        // xorshift64*: fast, and every byte value turns up.
        for (std::size_t done = 0; done < count;) {
            FRandom ^= FRandom >> 12;
            FRandom ^= FRandom << 25;
            FRandom ^= FRandom >> 27;
            const std::uint64_t word = FRandom * 0x2545F4914F6CDD1Dull;
            // Only the final word may be cut short, and its unused bytes are dropped.
            const std::size_t take = std::min<std::size_t>(sizeof word, count - done);
            std::memcpy(buffer + done, &word, take);
            done += take;
        }
        return count;
    }
    for (std::size_t done = 0; done < count;) {
        const std::size_t take = std::min(FPattern.size() - FPatternAt, count - done);
        std::memcpy(buffer + done, FPattern.data() + FPatternAt, take);
        done += take;
        // Wraps to the pattern's start, so the next call continues mid-line where this one
        // stopped.
        FPatternAt = (FPatternAt + take) % FPattern.size();
    }
    return count;
}
