#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "plot/SampleRing.h"

// The smallest and largest value of series in each pixel column, column i
// covering rows [edges[i], edges[i + 1]); edges must not decrease. Every value
// kept in a column's rows is within its extent and the extent's ends are
// values from those rows, so a single-sample spike reaches its column however
// many rows a column covers. The cost per column does not grow with its rows
// (see SampleRing::ExtentOf).
std::vector<SampleRing::Extent> DecimateColumns(const SampleRing& ring, int series,
                                                std::span<const uint64_t> edges);
