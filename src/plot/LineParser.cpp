/*
 * Turns console bytes into rows of numbers, one row per text line. Feed passes printable runs to
 * TakeRun, which builds the line up to MaxLineBytes, and passes control bytes to TakeByte, which
 * ends lines at CR or LF and drops ANSI escape sequences. ReadLine splits each finished line into
 * fields and maps plain numbers to series by position and label:value pairs by name. A line of
 * bare words is kept as a header for the next positional line. Only the latest problem is kept, as
 * one note that LastNote puts into words.
 */
#include "plot/LineParser.h"

#include <algorithm>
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

// Tab, printable ASCII and the bytes of UTF-8 sequences: the bytes a line holds as sent.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0; byte < 256; ++byte) {
        // Control bytes other than tab, and DEL, fall outside runs and reach TakeByte one at a
        // time.
        plain[byte] = byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    }
    return plain;
}();

// Where "label:value" or "label=value" splits; npos when nowhere. A plain
// loop: find_first_of calls memchr once for every byte of the field.
size_t LabelMark(std::string_view field) {
    for (size_t at = 0; at < field.size(); ++at) {
        if (field[at] == ':' || field[at] == '=') {
            return at;
        }
    }
    return std::string_view::npos;
}

std::string_view TrimmedOfSpaces(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    // Only spaces are trimmed, and a text made only of spaces gives an empty view.
    return first == std::string_view::npos ? std::string_view()
                                           : text.substr(first, last - first + 1);
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
    // One leading '+' is accepted, but "+-3" is not.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    // Most fields of console text are words, turned down here before from_chars
    // is asked: past its '-' it reads a digit, a point, or "inf" and "nan",
    // which are never finite.
    const size_t first = !text.empty() && text.front() == '-' ? 1 : 0;
    if (first >= text.size() ||
        !((text[first] >= '0' && text[first] <= '9') || text[first] == '.')) {
        return std::nullopt;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    // "-.5" gives -0.5 and "1e3" gives 1000. "3V" fails because stop falls short of end, and
    // "1e999" fails as out of range.
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

void LineParser::Feed(std::span<const uint8_t> bytes,
                      const std::function<void(const Row&)>& onRow) {
    size_t at = 0;
    while (at < bytes.size()) {
        // Inside an escape, even printable bytes go one by one, so TakeByte can follow the
        // sequence.
        if (FEscape == Escape::None && kPlain[bytes[at]]) {
            size_t end = at + 1;
            while (end < bytes.size() && kPlain[bytes[end]]) {
                ++end;
            }
            TakeRun(bytes.subspan(at, end - at));
            at = end;
        } else {
            TakeByte(bytes[at], onRow);
            ++at;
        }
    }
}

void LineParser::TakeRun(std::span<const uint8_t> run) {
    FAfterCr = false;
    // FLine is kept at most MaxLineBytes long. Bytes past that are dropped, and the whole line is
    // skipped when it ends.
    const size_t room = MaxLineBytes - FLine.size();
    FLine.append(reinterpret_cast<const char*>(run.data()), std::min(room, run.size()));
    if (run.size() > room) {
        FTooLong = true;
    }
}

void LineParser::TakeByte(uint8_t byte, const std::function<void(const Row&)>& onRow) {
    const bool afterCr = FAfterCr;
    FAfterCr = false;
    const bool lineEnd = byte == '\r' || byte == '\n';
    // CR, LF and ESC break out of an escape and are handled below as usual.
    if (FEscape != Escape::None && !lineEnd && byte != kEsc) {
        if (FEscape == Escape::Started) {
            // After ESC only '[' opens a CSI sequence; any other byte ends the escape and is
            // dropped.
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
        // An LF right after a CR ends nothing new, so "1\r\n2\n" gives two lines, not three.
        if (!afterCr) {
            EndLine(onRow);
        }
    } else if (byte == kEsc) {
        FEscape = Escape::Started;
    }
    // Other control bytes and DEL carry no field.
}

void LineParser::EndLine(const std::function<void(const Row&)>& onRow) {
    // Skipped and empty lines are counted too, so note line numbers count every line received.
    ++FLines;
    if (FTooLong) {
        Note(NoteKind::TooLong);
    } else {
        ReadLine(FLine, onRow);
    }
    FLine.clear();
    FTooLong = false;
}

void LineParser::ReadLine(std::string_view line, const std::function<void(const Row&)>& onRow) {
    FFields.clear();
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
            FFields.push_back(line.substr(start, at - start));
        }
    }
    if (FFields.empty()) {
        return;
    }
    FNumbers.clear();
    std::string_view notNumber;  // the first field that is no number
    bool allLabels = true;
    for (std::string_view field : FFields) {
        if (const auto value = ParseNumber(field)) {
            FNumbers.push_back({{}, *value});
            continue;
        }
        const size_t mark = LabelMark(field);
        // A field starting with ':' or '=' has no label.
        if (mark != std::string_view::npos && mark > 0) {
            if (const auto value = ParseNumber(field.substr(mark + 1))) {
                FNumbers.push_back({field.substr(0, mark), *value});
                continue;
            }
        }
        // A field such as "t:abc" has a mark but no numeric value. It is no label, so its line
        // cannot be a header.
        allLabels = allLabels && IsLabel(field);
        if (notNumber.empty()) {
            notNumber = field;
        }
    }

    if (FNumbers.empty()) {
        if (!allLabels) {
            NoteQuoting(NoteKind::NoNumber, line);
            return;
        }
        // Names for the numbers that may follow; they take no series until
        // such a line comes, so lines of words (a boot log) take none.
        FHeader.resize(FFields.size());
        for (size_t i = 0; i < FFields.size(); ++i) {
            FHeader[i].assign(FFields[i]);  // in the strings' own room, when they have it
        }
        FHeaderLine = FLines;
        return;
    }

    // Only a line with a positional number takes up the header, and only once, since ApplyHeader
    // clears it.
    const bool positional = std::any_of(FNumbers.begin(), FNumbers.end(),
                                        [](const Number& number) { return number.label.empty(); });
    if (positional && !FHeader.empty()) {
        ApplyHeader();
    }
    Row row;
    // Series absent from this line stay NaN in the row.
    row.fill(std::numeric_limits<double>::quiet_NaN());
    for (size_t position = 0; position < FNumbers.size(); ++position) {
        const Number& number = FNumbers[position];
        std::optional<int> series;
        if (!number.label.empty()) {
            // A label equal to a generated name, such as "series 1", shares that series.
            series = SeriesNamed(number.label);
        } else if (position < MaxSeries) {
            EnsureSeries(static_cast<int>(position) + 1);
            series = static_cast<int>(position);
        }
        if (!series) {
            // A number that finds no series is dropped, and the row still goes out with the rest.
            NoteOverflow();
            continue;
        }
        row[*series] = number.value;
    }
    ++FRows;
    if (!notNumber.empty()) {
        // The row is still emitted, and the note names the first field left out.
        NoteQuoting(NoteKind::NotANumber, notNumber);
    }
    onRow(row);
}

std::optional<int> LineParser::SeriesNamed(std::string_view label) {
    for (size_t i = 0; i < FNames.size(); ++i) {
        if (FNames[i] == label) {
            return static_cast<int>(i);
        }
    }
    // Once MaxSeries names exist, a new label gets no series.
    if (FNames.size() == MaxSeries) {
        return std::nullopt;
    }
    FNames.emplace_back(label);
    return static_cast<int>(FNames.size()) - 1;
}

void LineParser::ApplyHeader() {
    const size_t named = std::min<size_t>(FHeader.size(), MaxSeries);
    EnsureSeries(static_cast<int>(named));
    Note(NoteKind::Named);
    // Note stamped the current line; the note instead points at the header's own line.
    FNoteLine = FHeaderLine;
    FNoteText.clear();
    for (size_t i = 0; i < named; ++i) {
        // Header words overwrite the first names, whether those were generated or taken from
        // labels.
        FNames[i] = FHeader[i];
        FNoteText.append(i > 0 ? ", " : "").append(FNames[i]);
    }
    if (FHeader.size() > MaxSeries) {
        NoteOverflow();
    }
    FHeader.clear();
}

void LineParser::EnsureSeries(int count) {
    while (static_cast<int>(FNames.size()) < count) {
        // Generated names count from 1, so index 0 is named "series 1".
        FNames.push_back("series " + std::to_string(FNames.size() + 1));
    }
}

void LineParser::Note(NoteKind kind) {
    FNote = kind;
    FNoteLine = FLines;
}

void LineParser::NoteQuoting(NoteKind kind, std::string_view text) {
    Note(kind);
    text = TrimmedOfSpaces(text);
    // Keeps up to kQuotedBytes of the trimmed text; FNoteCut makes LastNote end the quote with
    // "...".
    FNoteText.assign(text.substr(0, kQuotedBytes));
    FNoteCut = text.size() > kQuotedBytes;
}

void LineParser::NoteOverflow() {
    // Overflow is noted once until Clear, however many lines overflow.
    if (!FOverflowNoted) {
        FOverflowNoted = true;
        Note(NoteKind::Overflow);
    }
}

std::string LineParser::LastNote() const {
    const auto quoted = [this] { return "'" + FNoteText + (FNoteCut ? "...'" : "'"); };
    std::string text;
    switch (FNote) {
        case NoteKind::None:
            return {};
        case NoteKind::TooLong:
            text = "longer than " + GroupedNumber(MaxLineBytes) + " bytes, skipped";
            break;
        case NoteKind::NoNumber:
            text = "no number in " + quoted();
            break;
        case NoteKind::NotANumber:
            text = quoted() + " is not a number, skipped";
            break;
        case NoteKind::Named:
            text = "series named " + FNoteText;
            break;
        case NoteKind::Overflow:
            text = "more than " + std::to_string(MaxSeries) + " series; only the first " +
                   std::to_string(MaxSeries) + " are plotted";
            break;
    }
    return "line " + GroupedNumber(FNoteLine) + ": " + text;
}

// Assigning a fresh parser resets every counter, name, header and note.
void LineParser::Clear() {
    *this = LineParser();
}
