#pragma once

#include <cstdint>
#include <string>

// A text of decimal digits ("0".."9" only, at least one; leading zeros are
// fine) read as a signed 32-bit number. A value above 2147483647 raises
// EConvertError, whose message names the text.
int32_t DigitTextToInt(const std::string& digits);

// The value of one hexadecimal digit (0-9, A-F, a-f), or -1 for any other
// character.
int HexDigitValue(char c);
