#include "plot/LineParser.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "plot/GroupedNumber.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
// How much of a skipped line a note quotes.
constexpr size_t kQuotedBytes = 40;

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

bool IsLetter(char c) {
    const auto byte = static_cast<uint8_t>(c);
    // Bytes of UTF-8 sequences count as letters, so "temp°C" or "Höhe" name a series.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || byte >= 0x80;
}

// A word a header line may hold: a letter or '_' first, then letters, digits, '_'.
// Status texts such as "booting..." or "OK!" are no header.
bool IsLabel(std::string_view word) {
    if (word.empty() || !IsLetter(word.front())) {
        return false;
    }
    for (char c : word) {
        if (!IsLetter(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

std::string Quoted(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    text =
        first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
    if (text.size() > kQuotedBytes) {
        return "'" + std::string(text.substr(0, kQuotedBytes)) + "...'";
    }
    return "'" + std::string(text) + "'";
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsSeparator(line[at])) {
            ++at;
        }
        const size_t start = at;
        while (at < line.size() && !IsSeparator(line[at])) {
            ++at;
        }
        if (at > start) {
            fields.push_back(line.substr(start, at - start));
        }
    }
    return fields;
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

void LineParser::Feed(std::span<const uint8_t> bytes,
                      const std::function<void(const Row&)>& onRow) {
    for (uint8_t byte : bytes) {
        TakeByte(byte, onRow);
    }
}

void LineParser::TakeByte(uint8_t byte, const std::function<void(const Row&)>& onRow) {
    const bool afterCr = FAfterCr;
    FAfterCr = false;
    const bool lineEnd = byte == '\r' || byte == '\n';
    if (FEscape != Escape::None && !lineEnd && byte != kEsc) {
        if (FEscape == Escape::Started) {
            FEscape = byte == '[' ? Escape::Sequence : Escape::None;
        } else if (byte >= 0x40 && byte <= 0x7E) {
            FEscape = Escape::None;  // the final byte
        } else if (byte < 0x20 || byte > 0x3F) {
            FEscape = Escape::None;  // no valid sequence; the byte is dropped with it
        }
        return;
    }
    FEscape = Escape::None;
    if (byte == '\r') {
        EndLine(onRow);
        FAfterCr = true;
    } else if (byte == '\n') {
        if (!afterCr) {
            EndLine(onRow);
        }
    } else if (byte == kEsc) {
        FEscape = Escape::Started;
    } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
        // Other control bytes carry no field.
    } else if (FLine.size() < MaxLineBytes) {
        FLine.push_back(static_cast<char>(byte));
    } else {
        FTooLong = true;
    }
}

void LineParser::EndLine(const std::function<void(const Row&)>& onRow) {
    ++FLines;
    if (FTooLong) {
        Note("longer than " + GroupedNumber(MaxLineBytes) + " bytes, skipped");
    } else {
        ReadLine(FLine, onRow);
    }
    FLine.clear();
    FTooLong = false;
}

void LineParser::ReadLine(std::string_view line, const std::function<void(const Row&)>& onRow) {
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty()) {
        return;
    }
    struct Number {
        std::string_view label;  // empty: matched by position
        double value;
    };
    std::vector<Number> numbers;
    std::string_view notNumber;  // the first field that is no number
    bool allLabels = true;
    for (std::string_view field : fields) {
        if (const auto value = ParseNumber(field)) {
            numbers.push_back({{}, *value});
            continue;
        }
        const size_t mark = field.find_first_of(":=");
        if (mark != std::string_view::npos && mark > 0) {
            if (const auto value = ParseNumber(field.substr(mark + 1))) {
                numbers.push_back({field.substr(0, mark), *value});
                continue;
            }
        }
        allLabels = allLabels && IsLabel(field);
        if (notNumber.empty()) {
            notNumber = field;
        }
    }

    if (numbers.empty()) {
        if (!allLabels) {
            Note("no number in " + Quoted(line));
            return;
        }
        std::string named;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i == MaxSeries) {
                NoteOverflow();
                return;
            }
            EnsureSeries(static_cast<int>(i) + 1);
            FNames[i] = std::string(fields[i]);
            named += (i > 0 ? ", " : "") + FNames[i];
        }
        Note("series named " + named);
        return;
    }

    Row row;
    row.fill(std::numeric_limits<double>::quiet_NaN());
    for (size_t position = 0; position < numbers.size(); ++position) {
        const Number& number = numbers[position];
        std::optional<int> series;
        if (!number.label.empty()) {
            series = SeriesNamed(number.label);
        } else if (position < MaxSeries) {
            EnsureSeries(static_cast<int>(position) + 1);
            series = static_cast<int>(position);
        }
        if (!series) {
            NoteOverflow();
            continue;
        }
        row[*series] = number.value;
    }
    ++FRows;
    if (!notNumber.empty()) {
        Note(Quoted(notNumber) + " is not a number, skipped");
    }
    onRow(row);
}

std::optional<int> LineParser::SeriesNamed(std::string_view label) {
    for (size_t i = 0; i < FNames.size(); ++i) {
        if (FNames[i] == label) {
            return static_cast<int>(i);
        }
    }
    if (FNames.size() == MaxSeries) {
        return std::nullopt;
    }
    FNames.emplace_back(label);
    return static_cast<int>(FNames.size()) - 1;
}

void LineParser::EnsureSeries(int count) {
    while (static_cast<int>(FNames.size()) < count) {
        FNames.push_back("series " + std::to_string(FNames.size() + 1));
    }
}

void LineParser::Note(const std::string& text) {
    FLastNote = "line " + GroupedNumber(FLines) + ": " + text;
}

void LineParser::NoteOverflow() {
    if (!FOverflowNoted) {
        FOverflowNoted = true;
        Note("more than " + std::to_string(MaxSeries) + " series; only the first " +
             std::to_string(MaxSeries) + " are plotted");
    }
}

void LineParser::Clear() {
    std::vector<std::string> names = std::move(FNames);
    *this = LineParser();
    FNames = std::move(names);
}
