#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text form of a macro's bytes, written and read by people and kept in the
// settings file. Two forms:
//
// - Text: each character stands for its own byte (0x20..0x7E and the 8-bit
//   characters 0xA0..0xFF), except the backslash, which starts an escape:
//   \r \n \t \e (ESC) \0 (NUL) \\ and \xHH for any byte (two hexadecimal
//   digits, either case). "AT+GMR\r" is 41 54 2B 47 4D 52 0D.
// - Hex: the text starts with "hex:" and the rest is bytes as pairs of
//   hexadecimal digits, blanks (spaces, tabs) anywhere between pairs:
//   "hex: 02 41 30 03" is 02 41 30 03. The marker keeps "12 34" what it
//   reads as, five characters.
//
// Every other character (a control character as itself, a backslash that
// starts no escape) is a fault, reported with its place; nothing is guessed.
// FormatNotation writes any bytes in the text form so that ParseNotation
// gives them back exactly, using printable ASCII only.

// Where a text stops being notation and why.
struct NotationFault {
    std::size_t Position = 0;  // index of the first character of the faulty part
    std::string Reason;
};

// The bytes of a text, or, when it has a fault, no bytes and the first fault.
struct ParsedNotation {
    std::string Bytes;
    std::optional<NotationFault> Fault;
};

inline constexpr std::string_view kHexMarker = "hex:";

ParsedNotation ParseNotation(std::string_view text);

// The text form of bytes; ParseNotation(FormatNotation(b)).Bytes == b for all b.
std::string FormatNotation(std::string_view bytes);

// "character 5: unknown escape \q": the place counted from 1, as people count.
std::string DescribeFault(const NotationFault& fault);
