/*
 * A comma goes before each digit that has a multiple of three digits after it: 1204 gives 1,204.
 */
#include "plot/GroupedNumber.h"

std::string GroupedNumber(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}
