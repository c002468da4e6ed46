/*
 * Parses and rewrites INI text as a vector of line views over one content string. A read finds its
 * key with FindKey and decodes that line with ValueOf. A write edits a copy of the views, joins
 * them with CR LF into new content, and splits that again so the views point into the new string.
 * TMemIniFile keeps both this content and the text as read, and UpdateFile replaces the file only
 * when the two differ. TIniFile builds a fresh TMemIniFile for every call.
 */
#include "files/IniFile.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Exception.h"
#include "files/WholeFile.h"

namespace {

// The longest value a read returns, as the private-profile functions' usual
// 2048-byte buffer allows.
constexpr std::size_t MaxValueLength = 2047;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only spaces and tabs are trimmed; SplitLines has already taken the CR off each line end.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Only A to Z change case, so bytes above 127 must match exactly and the locale plays no part.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// At least two characters are needed, so a lone double quote counts as a value and is kept.
bool IsQuoted(std::string_view text) {
    return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

// LF ends a line, and a CR right before it belongs to the line end.
std::vector<std::string_view> SplitLines(std::string_view content) {
    // The views point into content, which must outlive them and stay unchanged. A final LF yields
    // no empty last line: "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives "a", "" and "b". A CR
    // that is not followed by LF stays inside the line.
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    }
    return lines;
}

// The name of the section a line opens, if it opens one.
std::optional<std::string_view> SectionOf(std::string_view line) {
    // "[ Main ]" gives "Main"; text after ']' is ignored, and a header without ']' takes the rest
    // of the line, so "[Main" gives "Main" too.
    line = Trim(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    line.remove_prefix(1);
    return Trim(line.substr(0, line.find(']')));
}

// The key of a line within a section, if it holds one. Callers rule out
// section lines first.
std::optional<std::string_view> KeyOf(std::string_view line) {
    std::string_view text = Trim(line);
    std::size_t equals = text.find('=');
    // A line is a comment only when ';' is its first non-blank character, and a line without '='
    // holds no key. For example, "  Port = 3" gives "Port".
    if (text.empty() || text.front() == ';' || equals == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(text.substr(0, equals));
}

std::string ValueOf(std::string_view line) {
    // The line must hold '=' (KeyOf has checked this). The value starts after the first one, so
    // "a=b=c" reads "b=c". One pair of quotes is removed after trimming, so blanks inside them
    // stay. The cut to 2047 characters comes after the quotes are removed.
    std::string_view value = Trim(line.substr(line.find('=') + 1));
    if (IsQuoted(value)) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value.substr(0, MaxValueLength));
}

// The file's text of lines, each ended with CR LF.
std::string JoinLines(const std::vector<std::string_view>& lines) {
    std::string text;
    for (std::string_view line : lines) {
        // Every line gets CR LF, the last one included, so a written file ends with a line break.
        text.append(line).append("\r\n");
    }
    return text;
}

// Where a key is, or would go, among the lines of a file.
struct KeyPlace {
    std::optional<std::size_t> Section;  // header line of the first such section
    std::optional<std::size_t> Key;      // first line of the key in that section
    std::size_t NewKeyAt = 0;            // where a new key of that section goes
};

// Scans from the top for the first header that matches section. The first header after it ends the
// scan, so later sections of the same name are never seen. NewKeyAt follows the last key line, so
// comments and blank lines after that key stay below a new key. For example, with "[A]", "x=1", ""
// and "[B]", looking for A/y gives Section 0, no Key, and NewKeyAt 2.
KeyPlace FindKey(const std::vector<std::string_view>& lines, std::string_view section,
                 std::string_view key) {
    KeyPlace place;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::optional<std::string_view> name = SectionOf(lines[i])) {
            if (place.Section) {
                break;
            }
            if (SameName(*name, section)) {
                place.Section = i;
                place.NewKeyAt = i + 1;
            }
        } else if (place.Section) {
            if (std::optional<std::string_view> name = KeyOf(lines[i])) {
                // NewKeyAt moves on every key line, duplicates included, while Key keeps the first
                // match.
                place.NewKeyAt = i + 1;
                if (!place.Key && SameName(*name, key)) {
                    place.Key = i;
                }
            }
        }
    }
    return place;
}

// Decimal with an optional sign, or up to 32 bits of hexadecimal after "0x",
// "0X" or "$"; nothing else, not even trailing text.
std::optional<int> ParseInteger(std::string_view text) {
    // The hexadecimal prefix is taken before any sign, so "-0x1" fails on its 'x' and "0x-1" fails
    // on its '-'. Blanks are not skipped here; ValueOf has trimmed the ends, and any blank inside
    // the text fails.
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with("$")) {
        base = 16;
        text.remove_prefix(1);
    }
    bool negative = false;
    if (base == 10 && !text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A negative decimal may reach 2147483648, so "-2147483648" parses. Because the check runs
    // after every digit, the 64-bit value stays below 0xFFFFFFFF times 16 plus 15 and cannot
    // overflow.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * base + static_cast<std::uint64_t>(digit);
        if (value > limit) {
            return std::nullopt;
        }
    }
    if (base == 16) {
        // Going through uint32_t keeps the 32-bit pattern: "$FFFFFFFF" gives -1 and "$80000000"
        // gives the lowest int.
        return static_cast<int>(static_cast<std::uint32_t>(value));
    }
    // The negation is done in 64 bits, so 2147483648 becomes -2147483648, which fits an int.
    return negative ? static_cast<int>(-static_cast<std::int64_t>(value)) : static_cast<int>(value);
}

// Why a name or value cannot be held by a line, or nothing when it can.
std::optional<std::string> Unstorable(const std::string& section, const std::string& key,
                                      const std::string& value) {
    // Reading trims a name, and a line break would split it, so a name with either could not be
    // found again.
    auto badName = [](const std::string& name) {
        return name.empty() || IsBlank(name.front()) || IsBlank(name.back()) ||
               name.find_first_of("\r\n") != std::string::npos;
    };
    // A ']' would end the header early when the file is read back.
    if (badName(section) || section.find(']') != std::string::npos) {
        return "the section name \"" + section + "\" cannot be stored";
    }
    // badName has already ruled out an empty key, so front() is only reached on a non-empty one.
    // An '=' would split the key, a leading ';' would make the line a comment, and a leading '['
    // would make it a header.
    if (badName(key) || key.find('=') != std::string::npos || key.front() == ';' ||
        key.front() == '[') {
        return "the key name \"" + key + "\" cannot be stored";
    }
    if (value.find_first_of("\r\n") != std::string::npos) {
        return "the value of \"" + key + "\" holds a line break";
    }
    return std::nullopt;
}

std::string EncodedValue(const std::string& value) {
    // Quotes are added whenever trimming or quote removal on reading would change the value. " a"
    // is written as "\" a\"", and "\"x\"" is written in a second pair of quotes, so it reads back
    // as "\"x\"". An empty value is written bare and reads back as "".
    bool needsQuotes =
        !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || IsQuoted(value));
    return needsQuotes ? "\"" + value + "\"" : value;
}

[[noreturn]] void FailWrite(const std::string& fileName, const std::string& reason) {
    throw EFileError("Unable to write to " + fileName + ": " + reason);
}

}  // namespace

// ---- TCustomIniFile ----

TCustomIniFile::TCustomIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

std::string TCustomIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                       const std::string& Default) const {
    // A key that is present but empty gives "", not Default.
    return Value(Section, Ident).value_or(Default);
}

int TCustomIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                int Default) const {
    std::optional<std::string> value = Value(Section, Ident);
    // A present value that ParseInteger rejects gives Default, just as a missing key does.
    std::optional<int> number = value ? ParseInteger(*value) : std::nullopt;
    return number.value_or(Default);
}

bool TCustomIniFile::ReadBool(const std::string& Section, const std::string& Ident,
                              bool Default) const {
    // A value of "2" reads true; a value such as "yes" is no number, so it gives Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int Value) {
    // std::to_string writes plain decimal, which ParseInteger reads back over the whole int range,
    // the lowest value included.
    WriteString(Section, Ident, std::to_string(Value));
}

void TCustomIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}

// ---- TIniFile ----

TIniFile::TIniFile(std::string FileName) : TCustomIniFile(std::move(FileName)) {}

std::optional<std::string> TIniFile::Value(const std::string& Section,
                                           const std::string& Ident) const {
    // The whole file is read for each key; a missing file reads as empty, so the key is absent.
    return TMemIniFile(FileName()).Value(Section, Ident);
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
    TMemIniFile file(FileName());
    // A name or value that a line cannot hold throws here, before UpdateFile, so the file is never
    // touched.
    file.WriteString(Section, Ident, Value);
    file.UpdateFile();
}

// ---- TMemIniFile ----

TMemIniFile::TMemIniFile(std::string FileName)
    : TCustomIniFile(std::move(FileName)),
      FReadError(ReadWholeFile(this->FileName(), FContent, MaxFileSize)),
      FOriginal(FContent) {
    // FContent is declared first, so it already exists when ReadWholeFile fills it and FOriginal
    // copies it. The views are taken last, over the object's own FContent, and they stay valid
    // until the next rewrite.
    FLines = SplitLines(FContent);
}

std::optional<std::string> TMemIniFile::Value(const std::string& Section,
                                              const std::string& Ident) const {
    // The first key of the first matching section is the one that counts.
    KeyPlace place = FindKey(FLines, Section, Ident);
    if (!place.Key) {
        return std::nullopt;
    }
    return ValueOf(FLines[*place.Key]);
}

void TMemIniFile::WriteString(const std::string& Section, const std::string& Ident,
                              const std::string& Value) {
    // The check comes before any change, so a refused write leaves the copy as it was.
    if (std::optional<std::string> reason = Unstorable(Section, Ident, Value)) {
        FailWrite(FileName(), *reason);
    }
    // keyLine and sectionLine are locals that the views in lines point into. JoinLines copies
    // them, together with the old content, into the new text, and only after that do FContent and
    // FLines replace the old ones.
    std::vector<std::string_view> lines = FLines;
    KeyPlace place = FindKey(lines, Section, Ident);
    const std::string keyLine = Ident + "=" + EncodedValue(Value);
    const std::string sectionLine = "[" + Section + "]";
    if (place.Key) {
        // Only the first matching line is replaced; duplicates further down stay as they are.
        lines[*place.Key] = keyLine;
    } else if (place.Section) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place.NewKeyAt), keyLine);
    } else {
        // A new section goes at the end: writing S/k=v into an empty file gives "[S]\r\nk=v\r\n".
        lines.push_back(sectionLine);
        lines.push_back(keyLine);
    }
    FContent = JoinLines(lines);
    FLines = SplitLines(FContent);
}

void TMemIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
    std::vector<std::string_view> lines = FLines;
    const KeyPlace place = FindKey(lines, Section, Ident);
    if (!place.Key) {
        return;
    }
    // Only the first match goes, so a later duplicate of the key in that section counts from now
    // on.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*place.Key));
    FContent = JoinLines(lines);
    FLines = SplitLines(FContent);
}

void TMemIniFile::UpdateFile() {
    // The whole text is compared, so calls that leave it as read write nothing.
    if (FContent == FOriginal) {
        return;
    }
    // A file that exists but could not be read is never replaced: its
    // content would be lost.
    if (FReadError != 0 && FReadError != ENOENT) {
        FailWrite(FileName(), WholeFileErrorText(FReadError));
    }
    if (int error = ReplaceWholeFile(FileName(), FContent); error != 0) {
        FailWrite(FileName(), WholeFileErrorText(error));
    }
    // Once written, the content is the new baseline, so a second UpdateFile with no changes does
    // nothing.
    FOriginal = FContent;
}
