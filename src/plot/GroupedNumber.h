#pragma once

#include <cstdint>
#include <string>

// A count written with a comma between groups of three digits ("1,204"), the
// way the plot page quotes line numbers and sizes.
std::string GroupedNumber(uint64_t value);
