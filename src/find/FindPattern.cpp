#include "find/FindPattern.h"

#include <emmintrin.h>

#include <cstring>

#include "base/DigitText.h"
#include "find/DumpBytes.h"
#include "find/LineBreaks.h"

namespace {

// Pairs of hex digits, blanks only between pairs; nothing if that is not
// what text holds.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) {
            return std::nullopt;
        }
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        i += 2;
    }
    if (bytes.empty()) {
        return std::nullopt;
    }
    return bytes;
}

// The store offset where the line holding offset at (or ending just before
// it) begins.
size_t LineStart(std::string_view text, size_t at) {
    if (at == 0) {
        return 0;
    }
    const void* found = memrchr(text.data(), '\n', at);
    return found == nullptr
               ? 0
               : static_cast<size_t>(static_cast<const char*>(found) - text.data()) + 1;
}

}  // namespace

std::optional<FindPattern> FindPattern::Compile(const FindQuery& query) {
    FindPattern pattern;
    pattern.bytes_ = query.bytes;
    for (size_t b = 0; b < 256; ++b) {
        pattern.fold_[b] = static_cast<uint8_t>(b);
    }
    if (query.bytes) {
        std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(query.text);
        if (!bytes) {
            return std::nullopt;
        }
        pattern.units_ = std::move(*bytes);
    } else {
        if (query.text.empty()) {
            return std::nullopt;
        }
        if (!query.matchCase) {
            for (size_t b = 'A'; b <= 'Z'; ++b) {
                pattern.fold_[b] = static_cast<uint8_t>(b + 32);
            }
            // Latin-1's capitals, but for the multiplication sign.
            for (size_t b = 0xC0; b <= 0xDE && query.latin1Case; ++b) {
                if (b != 0xD7) {
                    pattern.fold_[b] = static_cast<uint8_t>(b + 32);
                }
            }
        }
        for (const char c : query.text) {
            pattern.units_.push_back(pattern.fold_[static_cast<uint8_t>(c)]);
        }
    }
    return pattern;
}

template <typename Hit>
void FindPattern::Match(const uint8_t* data, size_t size, Hit&& hit) const {
    const size_t m = units_.size();
    if (m > size) {
        return;
    }
    // The other byte that folds to a unit (itself when none does): always
    // the unit less 32, so "or 32" folds both to the unit.
    const auto folds = [&](uint8_t unit) { return unit >= 32 && fold_[unit - 32] == unit; };
    const auto whole = [&](size_t i) {
        for (size_t j = 0; j < m; ++j) {
            if (fold_[data[i + j]] != units_[j]) {
                return false;
            }
        }
        return true;
    };
    // Sixteen places at a time: those whose first, second and last bytes
    // match are candidates, checked in full. Three bytes apart keep
    // candidates rare even in text that repeats. A letter is looked for with
    // its case bit set, which lets a few other bytes through as candidates.
    const size_t second = m > 2 ? 1 : 0;
    struct Probe {
        size_t offset;
        __m128i wanted;
        __m128i caseBit;  // 32 for a letter that folds, else 0
    };
    Probe probes[3];
    const size_t offsets[3] = {0, second, m - 1};
    for (size_t k = 0; k < 3; ++k) {
        const uint8_t unit = units_[offsets[k]];
        probes[k] = {offsets[k], _mm_set1_epi8(static_cast<char>(unit)),
                     _mm_set1_epi8(folds(unit) ? 32 : 0)};
    }
    const auto equal = [&](const Probe& probe, size_t at) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + probe.offset));
        return _mm_cmpeq_epi8(_mm_or_si128(bytes, probe.caseBit), probe.wanted);
    };
    size_t i = 0;
    for (; i + m - 1 + 16 <= size; i += 16) {
        const __m128i candidates = _mm_and_si128(
            _mm_and_si128(equal(probes[0], i), equal(probes[1], i)), equal(probes[2], i));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(candidates)); mask != 0;
             mask &= mask - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            if (whole(at)) {
                hit(at);
            }
        }
    }
    for (; i + m <= size; ++i) {
        if (whole(i)) {
            hit(i);
        }
    }
}

size_t FindPattern::FindIn(std::string_view text, size_t from, size_t line,
                           std::vector<FindHit>& hits, bool countLines) const {
    const size_t m = units_.size();
    if (!bytes_) {
        // Lines are counted up to each match from the one before.
        size_t counted = 0;
        Match(reinterpret_cast<const uint8_t*>(text.data()), text.size(), [&](size_t i) {
            if (countLines) {
                line += CountLineBreaks(text.data() + counted, i - counted);
                counted = i;
            }
            hits.push_back({from + i, from + i + m, line, line});
        });
        return countLines ? line + CountLineBreaks(text.data() + counted, text.size() - counted)
                          : line;
    }
    std::vector<uint8_t> units;
    std::vector<uint8_t> columns;
    std::vector<size_t> starts;
    std::vector<size_t> lines;
    for (size_t at = 0; at < text.size(); ++line) {
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        const size_t end = lf == nullptr
                               ? text.size()
                               : static_cast<size_t>(static_cast<const char*>(lf) - text.data());
        columns.clear();
        const size_t count = DumpBytes::Read(text.substr(at, end - at), units, columns);
        for (size_t k = 0; k < count; ++k) {
            starts.push_back(from + at + columns[k]);
            lines.push_back(line);
        }
        at = end + 1;
    }
    Match(units.data(), units.size(), [&](size_t i) {
        hits.push_back({starts[i], starts[i + m - 1] + 2, lines[i], lines[i + m - 1]});
    });
    // A text that ends in '\n' ends on the line after it.
    return !text.empty() && text.back() != '\n' ? line - 1 : line;
}

size_t FindPattern::ReadFrom(std::string_view text, size_t from) const {
    const size_t m = units_.size();
    if (!bytes_) {
        return from - std::min(from, m - 1);
    }
    std::vector<uint8_t> units;
    std::vector<uint8_t> columns;
    size_t at = from;
    while (at > 0 && units.size() + 1 < m) {
        const size_t start = LineStart(text, at - 1);
        DumpBytes::Read(text.substr(start, at - 1 - start), units, columns);
        at = start;
    }
    return at;
}

size_t FindPattern::ReadTo(std::string_view text, size_t to) const {
    const size_t m = units_.size();
    if (!bytes_) {
        return std::min(text.size(), to + m - 1);
    }
    std::vector<uint8_t> units;
    std::vector<uint8_t> columns;
    size_t at = to;
    while (at < text.size() && units.size() + 1 < m) {
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        const size_t end = lf == nullptr
                               ? text.size()
                               : static_cast<size_t>(static_cast<const char*>(lf) - text.data());
        DumpBytes::Read(text.substr(at, end - at), units, columns);
        at = std::min(end + 1, text.size());
    }
    return at;
}
