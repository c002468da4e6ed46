/*
 * Converts decimal digit text to int32_t with an overflow check, and maps single hexadecimal
 * digits to their values.
 */
#include "base/DigitText.h"

#include <limits>

#include "base/Exception.h"

int32_t DigitTextToInt(const std::string& digits) {
    int64_t value = 0;
    for (char digit : digits) {
        value = value * 10 + (digit - '0');
        // The value is checked after every digit, so the 64-bit value never passes 21474836479;
        // "2147483648" throws on its last digit.
        if (value > std::numeric_limits<int32_t>::max()) {
            throw EConvertError(digits);
        }
    }
    return static_cast<int32_t>(value);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}
