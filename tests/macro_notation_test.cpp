// The macro notation: what texts mean, where malformed ones fail, and that
// every byte value survives formatting and parsing.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/Exception.h"
#include "macros/Macro.h"
#include "macros/MacroNotation.h"

namespace {

using namespace std::string_literals;

std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

struct Meaning {
    const char* text;
    std::string bytes;
};

TEST(MacroNotationTest, TextsMeanTheirBytes) {
    const Meaning cases[] = {
        {"", ""},
        {"AT+GMR", "AT+GMR"},
        {" a = b; \"q\" ", " a = b; \"q\" "},
        {"\\r\\n\\t\\e\\0\\\\", "\r\n\t\x1b\0\\"s},
        {"\\x00\\x7f\\xFF\\xaB", "\x00\x7f\xff\xab"s},
        {"\\0"
         "1",
         "\0"
         "1"s},                  // \0 takes no digits after it
        {"caf\xE9", "caf\xE9"},  // 8-bit characters stand for themselves
        {"hex:", ""},
        {"hex: 02 41 30 03", "\x02\x41\x30\x03"},
        {"hex:0241\t30  03 ", "\x02\x41\x30\x03"},
        {"hex:ff Ab", "\xff\xab"},
        {"HEX: 02", "HEX: 02"},  // the marker is lower case
        {"12 34", "12 34"},      // without it, digits are text
    };
    for (const Meaning& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedNotation parsed = ParseNotation(c.text);
        // The streamed Reason is evaluated only when the assertion fails, that is only when Fault
        // holds a value, so dereferencing it here is sound.
        ASSERT_FALSE(parsed.Fault) << parsed.Fault->Reason;
        EXPECT_EQ(parsed.Bytes, c.bytes);
    }
}

// Position is a zero-based offset into text. An escape fault points at its backslash, and a hex
// fault at the start of the pair that is not two digits.
struct Malformed {
    std::string text;
    std::size_t position;
    const char* reason;
};

// "hex: 02 4 1" fails at 8, the '4': a pair split by a blank is not joined again. Raw C0 controls,
// DEL and 0x85 are refused, while "caf\xE9" above parses. The reason names the byte as two
// upper-case hex digits.
TEST(MacroNotationTest, MalformedTextsFailAtTheirFault) {
    const Malformed cases[] = {
        {"abc\\", 3, "a lone \\ at the end; write \\\\ for a backslash"},
        {"a\\qb", 1, "unknown escape \\q; write \\\\ for a backslash"},
        {"\\X41", 0, "unknown escape \\X; write \\\\ for a backslash"},
        {"ok\\x", 2, "\\x takes two hexadecimal digits"},
        {"ok\\x4", 2, "\\x takes two hexadecimal digits"},
        {"ok\\x4g", 2, "\\x takes two hexadecimal digits"},
        {"tab\there", 3, "the control character 09 as itself; write \\x09"},
        {"nul\0"s, 3, "the control character 00 as itself; write \\x00"},
        {"del\x7f", 3, "the control character 7F as itself; write \\x7F"},
        {"c1\x85", 2, "the control character 85 as itself; write \\x85"},
        {"hex: 02 4", 8, "a byte is two hexadecimal digits"},
        {"hex: 02 4 1", 8, "a byte is two hexadecimal digits"},
        {"hex: 0g", 5, "a byte is two hexadecimal digits"},
        {"hex:02,41", 6, "a byte is two hexadecimal digits"},
        {"hex: \\x02", 5, "a byte is two hexadecimal digits"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedNotation parsed = ParseNotation(c.text);
        ASSERT_TRUE(parsed.Fault);
        EXPECT_EQ(parsed.Fault->Position, c.position);
        EXPECT_EQ(parsed.Fault->Reason, c.reason);
        // A failed parse gives no partial bytes, even when its good part came first, as in "hex:
        // 02 4".
        EXPECT_EQ(parsed.Bytes, "");
    }
    // DescribeFault counts from one: position 1, the backslash of "a\\qb", is reported as
    // character 2.
    EXPECT_EQ(DescribeFault(*ParseNotation("a\\qb").Fault),
              "character 2: unknown escape \\q; write \\\\ for a backslash");
}

TEST(MacroNotationTest, EveryByteValueRoundTrips) {
    // Each byte alone, all of them in a row, and bytes that could be taken
    // for the hex form's marker or an escape once written.
    std::vector<std::string> samples;
    for (int b = 0; b < 256; ++b) {
        samples.push_back(std::string(1, static_cast<char>(b)));
    }
    samples.push_back(AllBytes());
    samples.push_back("hex: 02 03");
    samples.push_back("hex:");
    samples.push_back("\\x41\\\\n");
    samples.push_back(" lead and trail ");
    for (const std::string& bytes : samples) {
        SCOPED_TRACE(FormatNotation(bytes));
        const std::string text = FormatNotation(bytes);
        // char may be signed, so a byte of 0x80 or more reads as negative here and fails the first
        // test as well.
        for (const char c : text) {
            EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "not printable ASCII: " << int(c);
        }
        const ParsedNotation parsed = ParseNotation(text);
        ASSERT_FALSE(parsed.Fault) << parsed.Fault->Reason;
        EXPECT_EQ(parsed.Bytes, bytes);
    }
    // CR, LF, ESC, tab, NUL and backslash get their named escapes, and other unprintable bytes get
    // \x with upper-case digits, so 0xFF is written \xFF.
    EXPECT_EQ(FormatNotation("AT\r\n\x1b\t\0\\\x02\xff"s), "AT\\r\\n\\e\\t\\0\\\\\\x02\\xFF");
    // Text beginning with "hex:" would be read as the marker, so its first character is written as
    // an escape.
    EXPECT_EQ(FormatNotation("hex:1"), "\\x68ex:1");
}

TEST(MacroNotationTest, ASendIsTheTextThenTheLineEnd) {
    const std::pair<MacroLineEnd, std::string> ends[] = {
        {MacroLineEnd::None, "AT"},
        {MacroLineEnd::CR, "AT\r"},
        {MacroLineEnd::LF, "AT\n"},
        {MacroLineEnd::CRLF, "AT\r\n"},
    };
    for (const auto& [lineEnd, sent] : ends) {
        // The same text with each line end appended: CRLF sends two bytes after the text, None
        // sends none.
        EXPECT_EQ(SentBytes(Macro{"m", "AT", lineEnd, 0}), sent);
    }
    EXPECT_EQ(SentBytes(Macro{"bin", "hex: 02 00 03", MacroLineEnd::None, 0}), "\x02\0\x03"s);
    // Emptiness goes by text and line end, not by name or the fourth field: an unnamed macro with
    // CR still sends "\r".
    EXPECT_TRUE(IsEmpty(Macro{"named", "", MacroLineEnd::None, 1000}));
    EXPECT_FALSE(IsEmpty(Macro{"", "", MacroLineEnd::CR, 0}));
    // Text that does not parse makes SentBytes throw instead of sending nothing.
    EXPECT_THROW(SentBytes(Macro{"bad", "\\q", MacroLineEnd::None, 0}), Exception);
}

}  // namespace
