#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A settings file in the Windows INI form ("[Section]" lines, "Key=Value"
// lines), read and written key by key with the rules of the private-profile
// functions. TIniFile opens the file for every call; TMemIniFile reads it
// once. Both follow these rules.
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
//
// A file larger than TMemIniFile::MaxFileSize reads as missing and cannot be
// written: a settings file is a few kilobytes.
class TCustomIniFile {
  public:
    virtual ~TCustomIniFile() = default;

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) const;
    // Decimal with an optional sign, or hexadecimal after "0x", "0X" or "$"
    // (at most 32 bits, taken as a signed number: "$FFFFFFFF" is -1). A
    // decimal number outside the 32-bit signed range is unreadable.
    int ReadInteger(const std::string& Section, const std::string& Ident, int Default) const;
    // Read as an integer: non-zero is true.
    bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;

    virtual void WriteString(const std::string& Section, const std::string& Ident,
                             const std::string& Value) = 0;
    // Written in decimal, with "-" when negative.
    void WriteInteger(const std::string& Section, const std::string& Ident, int Value);
    // Written as "1" or "0".
    void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

    // The key's value, cut to 2047 characters; nothing when there is no such
    // key.
    virtual std::optional<std::string> Value(const std::string& Section,
                                             const std::string& Ident) const = 0;

  protected:
    explicit TCustomIniFile(std::string FileName);

  private:
    std::string FFileName;
};

// Every call opens the file, nothing is cached or locked between calls, and
// a write is in the file when it returns.
class TIniFile : public TCustomIniFile {
  public:
    explicit TIniFile(std::string FileName);

    void WriteString(const std::string& Section, const std::string& Ident,
                     const std::string& Value) override;
    std::optional<std::string> Value(const std::string& Section,
                                     const std::string& Ident) const override;
};

// Read once: the readers answer from the content read at construction, the
// writers change that copy, and UpdateFile writes it back with one atomic
// replacement. For a load or a save of many keys, which would otherwise read
// the whole file once per key.
class TMemIniFile : public TCustomIniFile {
  public:
    static constexpr std::size_t MaxFileSize = std::size_t{1} << 20;

    // Reads the file. One that is missing, unreadable or larger than
    // MaxFileSize reads as empty; ReadError says which.
    explicit TMemIniFile(std::string FileName);
    TMemIniFile(const TMemIniFile&) = delete;  // FLines points into FContent
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    // 0, or the errno of reading the file: ENOENT when it is missing, EFBIG
    // when it is larger than MaxFileSize.
    int ReadError() const { return FReadError; }
    // The content as changed so far.
    const std::string& Text() const { return FContent; }

    // Changes the copy only. A name or value a line cannot hold raises
    // EFileError naming the file and changes nothing.
    void WriteString(const std::string& Section, const std::string& Ident,
                     const std::string& Value) override;
    std::optional<std::string> Value(const std::string& Section,
                                     const std::string& Ident) const override;
    // Changes the copy only: the key's line goes (the first one, the one
    // that counts); nothing when there is no such key.
    void DeleteKey(const std::string& Section, const std::string& Ident);

    // Writes the changed copy back; nothing when it is unchanged. EFileError
    // naming the file when it cannot be written, or when it exists but could
    // not be read (its content would be lost); the file is then as before.
    void UpdateFile();

  private:
    std::string FContent;
    int FReadError;
    std::string FOriginal;                 // as read, or as last written
    std::vector<std::string_view> FLines;  // of FContent
};
