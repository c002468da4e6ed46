#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

// The plain-text form of what a device sends, for a session log a person
// reads in an editor: the text the console shows, without the escape
// sequences it hides (colours, titles, queries; EndsEscapeSequence decides
// where each ends), with every line end (CR LF, a lone CR or a lone LF, as
// the console counts them) written as one LF. BS takes back the character
// before it on its line, as in the console, and NUL is dropped; every other
// byte is written as it came (no character set is applied).
//
// Lines are written whole, once they end, so a BS can still take a
// character back; Finish writes the line in progress. With a stamp, each
// line starts with "[<stamp>] ", the stamp of the moment its first byte
// arrived. Never throws.
class PlainLogText {
  public:
    using Stamp = std::function<const std::string&()>;

    // Appends to out the lines the bytes complete. stamp: nullptr for none.
    void Add(std::span<const uint8_t> bytes, std::string& out, const Stamp& stamp);
    // Appends the line in progress, if any, ended with LF.
    void Finish(std::string& out);
    // Whether a line is in progress.
    bool InLine() const { return inLine_; }

  private:
    void StartLine(const Stamp& stamp);
    void EndLine(std::string& out);

    std::string line_;      // the line in progress, its stamp first
    size_t textStart_ = 0;  // where its text starts after the stamp
    bool inLine_ = false;   // a byte (or an escape) of the line came
    bool afterCR_ = false;  // an LF now ends no line
    std::string escape_;    // the open escape sequence's first bytes; empty: none
};
