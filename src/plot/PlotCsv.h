#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/SampleRing.h"

// Every kept row of ring as CSV, handed to out a piece at a time so a million
// rows never sit in memory twice. The header is "sample,time_s," and the
// names (one column per name, or per series the ring holds if more); then a
// line per row: its number, its time in seconds and the values, each number
// written so it reads back exactly, an empty cell where the row has no
// value. Lines end in CR LF; a name holding a comma, quote or blank is quoted,
// and one starting with "=", "+", "-", "@" or a tab is led by "'", so a
// spreadsheet shows it as text instead of running it as a formula.
void WriteCsv(const SampleRing& ring, const std::vector<std::string>& names,
              const std::function<void(std::string_view)>& out);
