#include "Workloads.h"

#include <cstdint>

namespace {

constexpr char kFirstPrintable = '!';
constexpr int kPrintableCount = '~' - '!' + 1;

std::string LongLine(size_t total) {
    std::string bytes;
    bytes.reserve(total);
    for (size_t i = 0; i < total; ++i) {
        bytes += static_cast<char>(kFirstPrintable + i % kPrintableCount);
    }
    return bytes;
}

// About one sequence per 20 characters of text. The cursor positions ask for
// rows above the console's last line (nothing typed for the row) and a few
// columns (a few spaces typed); "columns right" mostly falls short of the
// column already reached. No sequence clears the console, so its text, and so
// its memory, grows with the workload.
std::string Escapes(size_t total) {
    static const char* const kSequences[] = {
        "\x1b[1;4H", "\x1b[2C", "\x1b[A", "\x1b[s", "\x1b[u", "\x1b[1m\x1b[0M", "\x1b[1B",
    };
    std::string bytes;
    bytes.reserve(total + 100);
    for (size_t line = 0; bytes.size() < total; ++line) {
        for (int piece = 0; piece < 4; ++piece) {
            for (int column = 0; column < 20; ++column) {
                bytes += static_cast<char>('a' + (line + piece + column) % 26);
            }
            bytes += kSequences[(line * 4 + piece) % std::size(kSequences)];
        }
        bytes += "\r\n";
    }
    return bytes;  // whole lines, so no sequence is left open at the end
}

// Log lines as embedded frameworks print them: each line's level in a colour
// ("I", "W", "E" in green, yellow, red), the text after it in that colour, a
// reset before the line break; 80 columns of text per line.
std::string Colour80(size_t total) {
    static const char* const kLevels[] = {"\x1b[0;32mI", "\x1b[0;33mW", "\x1b[0;31mE"};
    std::string bytes;
    bytes.reserve(total + 100);
    for (size_t line = 0; bytes.size() < total; ++line) {
        bytes += kLevels[line % std::size(kLevels)];
        for (int column = 1; column < 80; ++column) {
            bytes += static_cast<char>(kFirstPrintable + (line + column) % kPrintableCount);
        }
        bytes += "\x1b[0m\r\n";
    }
    return bytes;  // whole lines, so no sequence is left open at the end
}

std::string Binary(size_t total) {
    std::string bytes(total, '\0');
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < total; ++i) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        bytes[i] = static_cast<char>((state * 0x2545F4914F6CDD1Dull) >> 56);
    }
    return bytes;
}

size_t Scaled(double scale, size_t bytes) {
    return static_cast<size_t>(scale * static_cast<double>(bytes));
}

}  // namespace

std::string Text80(size_t total) {
    std::string bytes;
    bytes.reserve(total);
    for (size_t line = 0; bytes.size() < total; ++line) {
        for (int column = 0; column < 80; ++column) {
            bytes += static_cast<char>(kFirstPrintable + (line + column) % kPrintableCount);
        }
        bytes += "\r\n";
    }
    bytes.resize(total);
    return bytes;
}

std::string Utf8Text80(size_t total) {
    // Characters of one to three bytes of UTF-8; the CJK ones take two cells.
    static const char* const kChars[] = {
        "a", "b",      "c",      "1",      "2",      " ",      "=",      "x",      "y",
        "z", "\u00e9", "\u00b0", "\u00fc", "\u2500", "\u2502", "\u2713", "\u4e2d", "\u6587"};
    std::string bytes;
    bytes.reserve(total + 100);
    for (size_t line = 0; bytes.size() < total; ++line) {
        size_t cells = 0;
        for (size_t k = 0; cells < 80; ++k) {
            const std::string_view c = kChars[(line + k * 7) % std::size(kChars)];
            const size_t width = c.size() == 3 && static_cast<uint8_t>(c[0]) >= 0xE4 ? 2 : 1;
            if (cells + width > 80) {
                bytes += ' ';
                break;
            }
            bytes += c;
            cells += width;
        }
        bytes += "\r\n";
    }
    return bytes;  // whole lines, so no character is cut at the end
}

std::vector<Workload> MakeWorkloads(double scale) {
    std::vector<Workload> workloads;
    workloads.push_back({"text80", Text80(Scaled(scale, 16'000'000)), false});
    workloads.push_back({"longline", LongLine(Scaled(scale, 1'000'000)), false});
    workloads.push_back({"escapes", Escapes(Scaled(scale, 8'000'000)), false});
    workloads.push_back({"colour80", Colour80(Scaled(scale, 8'000'000)), false});
    workloads.push_back({"dump", Binary(Scaled(scale, 4'000'000)), true});
    workloads.push_back({"text80_rfc2217", workloads.front().bytes, false, true});
    workloads.push_back({"terminal80", workloads.front().bytes, false, false, true});
    workloads.push_back(
        {"utf8_80", Utf8Text80(Scaled(scale, 16'000'000)), false, false, false, true});
    workloads.push_back(
        {"text80_find", workloads.front().bytes, false, false, false, false, "ABC"});
    return workloads;
}
