#include "base/DigitText.h"

#include <limits>

#include "base/Exception.h"

int32_t DigitTextToInt(const std::string& digits) {
    int64_t value = 0;
    for (char digit : digits) {
        value = value * 10 + (digit - '0');
        if (value > std::numeric_limits<int32_t>::max()) {
            throw EConvertError(digits);
        }
    }
    return static_cast<int32_t>(value);
}
