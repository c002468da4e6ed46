/*
 * Checks the sample ring and the column decimation against brute-force scans. RowOf builds
 * full-width rows padded with NaN. BruteExtent scans the rows one by one within the ring's kept
 * range. EvenEdges splits a row range into column boundaries. ExpectColumnsExact compares every
 * column from DecimateColumns with that scan. The tests cover dropping the oldest rows, the memory
 * bound and Clear, a lone spike among a million rows, and a wrapped ring with gaps and a series
 * that starts late.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "plot/Decimation.h"
#include "plot/SampleRing.h"

namespace {

// NaN marks a missing sample: RowOf pads with it, and BruteExtent skips it.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

std::vector<double> RowOf(std::initializer_list<double> values) {
    // Every row is MaxSeries wide; the given values fill the first series and the rest stay
    // missing, so at most MaxSeries values may be passed.
    std::vector<double> row(SampleRing::MaxSeries, kNone);
    std::copy(values.begin(), values.end(), row.begin());
    return row;
}

// Smallest and largest value of series in rows [from, to), the slow way.
SampleRing::Extent BruteExtent(const SampleRing& ring, int series, uint64_t from, uint64_t to) {
    // Any real value replaces these starting bounds; a range with no values keeps them.
    SampleRing::Extent extent{std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    // Clamped to [Begin, End) so rows already dropped or not yet appended are never read; for
    // example, from 0 on a ring whose Begin is 1500 starts at 1500.
    for (uint64_t row = std::max(from, ring.Begin()); row < std::min(to, ring.End()); ++row) {
        const double value = ring.Value(series, row);
        if (!std::isnan(value)) {
            extent.min = std::min(extent.min, value);
            extent.max = std::max(extent.max, value);
        }
    }
    return extent;
}

std::vector<uint64_t> EvenEdges(uint64_t from, uint64_t to, int columns) {
    std::vector<uint64_t> edges;
    for (int c = 0; c <= columns; ++c) {
        // Multiplying before dividing spreads the rounding, and the last edge is exactly `to`; for
        // example, 0..10 in 3 columns gives 0, 3, 6, 10.
        edges.push_back(from + (to - from) * c / columns);
    }
    return edges;
}

void ExpectColumnsExact(const SampleRing& ring, int series, const std::vector<uint64_t>& edges) {
    const std::vector<SampleRing::Extent> columns = DecimateColumns(ring, series, edges);
    // A fatal assert, so the loop below never reads edges[c + 1] out of range.
    ASSERT_EQ(columns.size() + 1, edges.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        const SampleRing::Extent expected = BruteExtent(ring, series, edges[c], edges[c + 1]);
        // Min and max are compared only when the column has data.
        ASSERT_EQ(columns[c].Empty(), expected.Empty()) << "column " << c;
        if (!expected.Empty()) {
            ASSERT_EQ(columns[c].min, expected.min) << "column " << c;
            ASSERT_EQ(columns[c].max, expected.max) << "column " << c;
        }
    }
}

TEST(PlotRing, KeepsTheNewestRowsUpToItsCapacity) {
    // With 2500 rows in a ring of 1000, the oldest 1500 are dropped; rows keep their absolute
    // numbers, so Begin is 1500, and Time(1500) is 1500 × 0.5 = 750.
    SampleRing ring(1000);
    for (int row = 0; row < 2500; ++row) {
        ring.Append(row * 0.5, RowOf({double(row), -double(row)}));
    }
    EXPECT_EQ(ring.Count(), 1000u);
    EXPECT_EQ(ring.Begin(), 1500u);
    EXPECT_EQ(ring.End(), 2500u);
    EXPECT_EQ(ring.Value(0, 1500), 1500);
    EXPECT_EQ(ring.Value(1, 2499), -2499);
    EXPECT_EQ(ring.Time(1500), 750);
    EXPECT_EQ(ring.RowAtTime(0), 1500u);
    // Row 2000 has time 1000 and row 2001 has time 1000.5, so 1000.25 gives 2001; a time before
    // the kept rows gives Begin, one after them gives End.
    EXPECT_EQ(ring.RowAtTime(1000.25), 2001u);
    EXPECT_EQ(ring.RowAtTime(5000), 2500u);
    // Rows dropped no longer count in an extent.
    const SampleRing::Extent extent = ring.ExtentOf(0, 0, 2500);
    EXPECT_EQ(extent.min, 1500);
    EXPECT_EQ(extent.max, 2499);
}

TEST(PlotRing, SixteenFullSeriesStayWithinTheBoundAndClearFreesThem) {
    SampleRing ring;
    ASSERT_EQ(ring.Capacity(), 1'000'000u);
    std::vector<double> row(SampleRing::MaxSeries);
    for (uint64_t i = 0; i < ring.Capacity() + 1234; ++i) {
        std::fill(row.begin(), row.end(), double(i % 1000));
        ring.Append(double(i), row);
    }
    // Every series is written with a real value, so all 16 count.
    EXPECT_EQ(ring.Count(), ring.Capacity());
    EXPECT_EQ(ring.SeriesCount(), 16);
    // 16 series and the times at 8 bytes a row, plus the block summaries
    // (16 bytes per 16 rows, and a fifteenth of that for the larger blocks).
    const size_t rows = (SampleRing::MaxSeries + 1) * ring.Capacity() * sizeof(double);
    // (16 + 1) × 1,000,000 × 8 = 136,000,000 bytes of rows; dividing by 14 rather than 15 leaves
    // slack: 16 × 71,428 × 16 = 18,285,568 bytes.
    const size_t summaries = SampleRing::MaxSeries * (ring.Capacity() / 14) * 16;
    EXPECT_LE(ring.ReservedBytes(), rows + summaries);
    // Clear must release the memory itself, not just reset the counts.
    ring.Clear();
    EXPECT_EQ(ring.ReservedBytes(), 0u);
    EXPECT_EQ(ring.Count(), 0u);
    EXPECT_EQ(ring.End(), 0u);
    EXPECT_EQ(ring.SeriesCount(), 0);
}

TEST(PlotDecimation, ASingleSampleSpikeInAMillionReachesItsColumn) {
    SampleRing ring;
    constexpr uint64_t kRows = 1'000'000;
    constexpr uint64_t kSpike = 654'321;
    // Outside these two rows, sin stays within [-1, 1].
    constexpr uint64_t kDip = 123'457;
    for (uint64_t row = 0; row < kRows; ++row) {
        double value = std::sin(row * 0.001);
        if (row == kSpike) {
            value = 1000;
        } else if (row == kDip) {
            value = -1000;
        }
        ring.Append(double(row), RowOf({value}));
    }
    // 777 columns of about 1287 rows each, so the edges do not line up with round block sizes.
    const std::vector<uint64_t> edges = EvenEdges(0, kRows, 777);
    const std::vector<SampleRing::Extent> columns = DecimateColumns(ring, 0, edges);
    const auto columnOf = [&](uint64_t row) {
        // upper_bound finds the first edge above the row, so one less is the column c with
        // edges[c] <= row < edges[c + 1]; for example, row 0 is in column 0.
        return std::upper_bound(edges.begin(), edges.end(), row) - edges.begin() - 1;
    };
    EXPECT_EQ(columns[columnOf(kSpike)].max, 1000);
    EXPECT_EQ(columns[columnOf(kDip)].min, -1000);
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c != size_t(columnOf(kSpike))) {
            // The spike must not leak into the neighbouring columns.
            EXPECT_LE(columns[c].max, 1.0) << "column " << c;
        }
    }
    ExpectColumnsExact(ring, 0, edges);
}

TEST(PlotDecimation, EveryColumnExactAfterTheRingWrapsWithGapsAndALateSeries) {
    // 250,003 rows in a ring of 100,000 wrap it, leaving Begin at 150,003.
    SampleRing ring(100'000);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-50, 50);
    for (uint64_t row = 0; row < 250'003; ++row) {
        // The first 700 rows of every 5000 are missing.
        const double first = row % 5000 < 700 ? kNone : value(random);  // gaps
        const double late = row < 230'000 ? kNone : value(random);      // appears late
        ring.Append(double(row), RowOf({first, late}));
    }
    std::vector<uint64_t> edges = {0};
    std::uniform_int_distribution<uint64_t> step(1, 9000);
    while (edges.back() < ring.End() + 500) {
        // Random widths from 1 to 9000, starting at 0, which is before Begin, and running past
        // End, so the clamping at both ends is exercised.
        edges.push_back(edges.back() + step(random));
    }
    ExpectColumnsExact(ring, 0, edges);
    ExpectColumnsExact(ring, 1, edges);
    ExpectColumnsExact(ring, 0, EvenEdges(ring.Begin(), ring.End(), 640));
    // Offsets of 3 and 7 keep the edges off the ring's own boundaries.
    ExpectColumnsExact(ring, 1, EvenEdges(ring.Begin() + 3, ring.End() - 7, 640));
    EXPECT_TRUE(ring.ExtentOf(1, ring.Begin(), 230'000).Empty());
    // Series 5 is never written, so every row is NaN.
    EXPECT_TRUE(ring.ExtentOf(5, ring.Begin(), ring.End()).Empty());
}

}  // namespace
