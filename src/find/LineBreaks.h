#pragma once

#include <cstddef>

// The number of '\n' bytes in [data, data + size), counted sixteen bytes at a
// time: the find engine counts the lines of every byte it scans.
size_t CountLineBreaks(const char* data, size_t size);
