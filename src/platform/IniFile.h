#pragma once

#include <string>
#include <utility>

// A settings file in the Windows INI form ("[Section]" lines, "Key=Value"
// lines), read and written key by key with the rules of the private-profile
// functions: every call opens the file, nothing is cached or locked between
// calls, and a write is in the file when it returns.
//
// Values are bytes (8-bit text, one byte a character), never re-encoded.
//
// Reading never fails: a missing or unreadable file (a folder, no permission),
// a missing section or key, or a value that is no number where one is asked
// for gives the caller's default. Section and key names match regardless of
// ASCII case; blanks (spaces, tabs) around names and values do not count; one
// pair of double quotes enclosing a value is removed; a value is cut to 2047
// characters. Lines may end in CR LF or LF. When a section, or a key within
// the section, appears twice, the first one counts. Lines starting with ';'
// are comments.
//
// Writing rewrites an existing key's line in place, puts a new key after the
// last key of its section and a new section at the end of the file; every
// other line stays as it was. Lines are written with CR LF. A value with a
// blank at either end, or one that starts and ends with a double quote, is
// written inside double quotes, so every value reads back exactly as it was
// written (within the 2047 characters). Each write replaces the file
// atomically; a write that would not change the file leaves it alone. A
// failed write raises EFileError naming the file and leaves the previous
// content intact; so does a name or value that a line cannot hold (a line
// break anywhere; in a section name ']'; in a key '=' or a leading ';' or
// '['; an empty name, or a blank at either end of one).
class TIniFile {
  public:
    explicit TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) const;
    // Decimal with an optional sign, or hexadecimal after "0x", "0X" or "$"
    // (at most 32 bits, taken as a signed number: "$FFFFFFFF" is -1). A
    // decimal number outside the 32-bit signed range is unreadable.
    int ReadInteger(const std::string& Section, const std::string& Ident, int Default) const;
    // Read as an integer: non-zero is true.
    bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;

    void WriteString(const std::string& Section, const std::string& Ident,
                     const std::string& Value);
    // Written in decimal, with "-" when negative.
    void WriteInteger(const std::string& Section, const std::string& Ident, int Value);
    // Written as "1" or "0".
    void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

  private:
    std::string FFileName;
};
