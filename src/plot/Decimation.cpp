/*
 * Builds one extent per pair of neighbouring edges, so n edges give n - 1 columns; fewer than two
 * edges give none.
 */
#include "plot/Decimation.h"

std::vector<SampleRing::Extent> DecimateColumns(const SampleRing& ring, int series,
                                                std::span<const uint64_t> edges) {
    std::vector<SampleRing::Extent> columns;
    if (edges.size() < 2) {
        return columns;
    }
    columns.reserve(edges.size() - 1);
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        columns.push_back(ring.ExtentOf(series, edges[i], edges[i + 1]));
    }
    return columns;
}
