#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Turns the bytes a device prints into rows of numbers, one row a line.
//
// A line ends at LF, CR LF or CR (a CR LF split between two Feed calls is
// still one end). It holds fields separated by runs of spaces, tabs and
// commas. A field is a number ("21.5", "-3", "+2", "1e-3"; finite values
// only) or "label:value" / "label=value". ESC sequences (colours, cursor
// moves) and other control bytes are dropped before the line is read.
//
// Series are matched by label, else by the field's position among the
// line's numbers. A line of labels only (each a letter or '_' followed by
// letters, digits and '_') names the series by position once a line of
// numbers matched by position follows; until then it takes no series, so a
// word that is not a number takes a series only as a label with a value. At
// most MaxSeries series exist; numbers beyond them are dropped and a note
// says so once.
// A line that holds no number is skipped with a note naming its number and
// text ("line 1,204: no number in 'booting...'"); a number-bearing line's
// fields that are no number are dropped with a note too. Empty lines are
// skipped without one. A line longer than MaxLineBytes is skipped with a
// note, so a device that never ends its lines costs bounded memory.
//
// The parser sees every byte the device sends, plotted or not, so it takes
// plain bytes a run at a time, reuses its buffers from line to line and
// keeps only what a note needs, writing the note's text when it is asked
// for. Feeding the same bytes in any pieces gives the same rows and notes.
//
// Never throws on any input.
class LineParser {
  public:
    static constexpr int MaxSeries = 16;
    static constexpr size_t MaxLineBytes = 4096;

    // One value per series, NaN where the line gave none.
    using Row = std::array<double, MaxSeries>;

    // Reads bytes; calls onRow for every completed line that holds a number.
    void Feed(std::span<const uint8_t> bytes, const std::function<void(const Row&)>& onRow);

    // The series' names, index = series; unnamed ones are "series N".
    const std::vector<std::string>& Names() const { return FNames; }
    // Lines completed so far (empty ones included), and those that gave a row.
    uint64_t Lines() const { return FLines; }
    uint64_t Rows() const { return FRows; }
    // The most recent note about a skipped line or field; empty when none.
    std::string LastNote() const;
    // Whether bytes are waiting for their line's end.
    bool LinePending() const { return !FLine.empty() || FTooLong; }

    // Forgets everything: the series and their names, the counts, the notes
    // and a part line.
    void Clear();

  private:
    enum class Escape { None, Started, Sequence };
    enum class NoteKind { None, TooLong, NoNumber, NotANumber, Named, Overflow };
    struct Number {
        std::string_view label;  // empty: matched by position
        double value;
    };

    // Bytes that go into the line as they are, outside an ESC sequence.
    void TakeRun(std::span<const uint8_t> run);
    // Any other byte: a line end, ESC, a byte of a sequence, a control byte.
    void TakeByte(uint8_t byte, const std::function<void(const Row&)>& onRow);
    void EndLine(const std::function<void(const Row&)>& onRow);
    void ReadLine(std::string_view line, const std::function<void(const Row&)>& onRow);
    // The series a label names, made when new; nullopt when all are taken.
    std::optional<int> SeriesNamed(std::string_view label);
    // The waiting header names the series by position, the first MaxSeries.
    void ApplyHeader();
    void EnsureSeries(int count);
    void Note(NoteKind kind);
    // A note that quotes text, trimmed of spaces and cut to a short part.
    void NoteQuoting(NoteKind kind, std::string_view text);
    void NoteOverflow();

    std::vector<std::string> FNames;
    // The last line of labels only, waiting for numbers by position.
    std::vector<std::string> FHeader;
    uint64_t FHeaderLine = 0;
    std::string FLine;
    bool FTooLong = false;
    bool FAfterCr = false;
    Escape FEscape = Escape::None;
    uint64_t FLines = 0;
    uint64_t FRows = 0;
    // Reused by every line, so a line costs no allocation once they have grown.
    std::vector<std::string_view> FFields;
    std::vector<Number> FNumbers;
    // The last note: its kind, its line, and the text it quotes or the names it lists.
    NoteKind FNote = NoteKind::None;
    uint64_t FNoteLine = 0;
    std::string FNoteText;
    bool FNoteCut = false;
    bool FOverflowNoted = false;
};

// A whole field read as a finite number (an optional '+' or '-', decimal
// digits with an optional point and exponent); nullopt for anything else.
std::optional<double> ParseNumber(std::string_view text);
