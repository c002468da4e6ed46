/*
 * Counts '\n' bytes with SSE2: sixteen byte lanes each tally their matches, the lanes are summed,
 * and the last bytes short of a block are counted one by one.
 */
#include "find/LineBreaks.h"

#include <emmintrin.h>

#include <algorithm>

size_t CountLineBreaks(const char* data, size_t size) {
    const __m128i lf = _mm_set1_epi8('\n');
    size_t count = 0;
    size_t i = 0;
    // Each lane's counter is a byte, so it is emptied every 255 blocks.
    while (size - i >= 16) {
        const size_t blocks = std::min<size_t>((size - i) / 16, 255);
        __m128i lanes = _mm_setzero_si128();
        for (size_t b = 0; b < blocks; ++b, i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            // A match compares to 0xFF, which is -1, so subtracting adds one to that lane.
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, lf));
        }
        // The sum of absolute differences against zero adds up each eight-byte half; the two
        // halves' sums are read and added.
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<size_t>(_mm_extract_epi16(sums, 4));
    }
    for (; i < size; ++i) {
        count += data[i] == '\n' ? 1 : 0;
    }
    return count;
}
