#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/Charset.h"  // IsWide, the cells a character takes

// The few UTF-8 and cell-width rules the terminal's text needs.

// Appends ch encoded as UTF-8 (a code point past U+10FFFF or a surrogate as
// U+FFFD).
void AppendUtf8(std::string& text, char32_t ch);

// The code point starting at text[pos], moving pos past it. A byte that
// starts no valid sequence reads as U+FFFD and moves pos by one byte, so
// decoding always ends.
char32_t NextUtf8(std::string_view text, size_t& pos);
