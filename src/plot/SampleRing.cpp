/*
 * Keeps the newest rows of a time and several series' values in a fixed-capacity ring, plus, per
 * series, several levels of min/max summaries over aligned power-of-two blocks of rows. Append
 * writes a row into its slot, adding series once a higher-numbered value is not NaN, and widens
 * each level's current block, resetting it when the row begins a new block. ExtentOf covers a row
 * range with the largest aligned blocks that fit and single values at its ragged ends, so its cost
 * follows the number of levels rather than the range's length. RowAtTime bisects the kept times.
 */
#include "plot/SampleRing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The empty extent: min is +inf and max is -inf, so the first finite value widened into it becomes
// both.
constexpr SampleRing::Extent kNone{kInf, -kInf};

void Widen(SampleRing::Extent& extent, double value) {
    // NaN compares false and so leaves the extent as it was.
    if (value < extent.min) {
        extent.min = value;
    }
    if (value > extent.max) {
        extent.max = value;
    }
}

// Appends within the ring's bound: the usual doubling would reserve up to
// twice the rows the ring may keep.
void PushBounded(std::vector<double>& values, double value, size_t capacity) {
    if (values.size() == values.capacity()) {
        values.reserve(std::min(capacity, std::max<size_t>(1024, 2 * values.size())));
    }
    values.push_back(value);
}

}  // namespace

// A capacity of 0 is raised to 1 so that slots and block counts stay defined.
SampleRing::SampleRing(size_t capacity) : FCapacity(std::max<size_t>(capacity, 1)) {}

void SampleRing::AddSeries() {
    Series series;
    // Earlier kept rows had no value for it.
    series.values.assign(FTimes.size(), std::numeric_limits<double>::quiet_NaN());
    for (int level = 0; level < kLevels; ++level) {
        // A block wholly within the kept rows is never more than this many
        // blocks behind the newest, so its summary is still in place.
        series.blocks[level].assign(std::bit_ceil((FCapacity >> Shift(level)) + 2), kNone);
    }
    FSeries.push_back(std::move(series));
}

void SampleRing::Append(double time, std::span<const double> values) {
    // One past the last non-NaN value, so a row of NaNs adds no series; values must hold MaxSeries
    // entries.
    int needed = 0;
    for (int i = 0; i < MaxSeries; ++i) {
        if (!std::isnan(values[i])) {
            needed = i + 1;
        }
    }
    while (SeriesCount() < needed) {
        AddSeries();
    }
    const uint64_t row = FEnd;
    const size_t slot = Slot(row);
    // Until the ring is full, rows are pushed back; after that, each row overwrites the slot of
    // the oldest.
    const bool growing = FTimes.size() < FCapacity;
    if (growing) {
        PushBounded(FTimes, time, FCapacity);
    } else {
        FTimes[slot] = time;
    }
    for (int i = 0; i < SeriesCount(); ++i) {
        Series& series = FSeries[i];
        const double value = values[i];
        if (growing) {
            PushBounded(series.values, value, FCapacity);
        } else {
            series.values[slot] = value;
        }
        for (int level = 0; level < kLevels; ++level) {
            std::vector<Extent>& blocks = series.blocks[level];
            Extent& block = blocks[(row >> Shift(level)) & (blocks.size() - 1)];
            // A row at a block's first position resets it, dropping the summary of the older block
            // that shared its index; with 16-row blocks, row 32 resets one.
            if ((row & ((uint64_t{1} << Shift(level)) - 1)) == 0) {
                block = kNone;
            }
            Widen(block, value);
        }
    }
    ++FEnd;
    // FEnd counts every row ever appended; FCount stops at the capacity.
    FCount = std::min(FCount + 1, FCapacity);
}

double SampleRing::Value(int series, uint64_t row) const {
    if (series < 0 || series >= SeriesCount()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return FSeries[series].values[Slot(row)];
}

SampleRing::Extent SampleRing::ExtentOf(int series, uint64_t from, uint64_t to) const {
    Extent extent = kNone;
    if (series < 0 || series >= SeriesCount()) {
        return extent;
    }
    const Series& kept = FSeries[series];
    from = std::max(from, Begin());
    to = std::min(to, End());
    while (from < to) {
        int level = kLevels - 1;
        // With blocks of 4 and 16 rows, [4, 40) is covered by 4, 8, 12, then 16 to 32, then 32 and
        // 36.
        while (level >= 0 && ((from & ((uint64_t{1} << Shift(level)) - 1)) != 0 ||
                              from + (uint64_t{1} << Shift(level)) > to)) {
            --level;
        }
        if (level < 0) {
            Widen(extent, kept.values[Slot(from)]);
            ++from;
            continue;
        }
        const std::vector<Extent>& blocks = kept.blocks[level];
        const Extent& block = blocks[(from >> Shift(level)) & (blocks.size() - 1)];
        if (!block.Empty()) {
            Widen(extent, block.min);
            Widen(extent, block.max);
        }
        from += uint64_t{1} << Shift(level);
    }
    return extent;
}

uint64_t SampleRing::RowAtTime(double time) const {
    uint64_t low = Begin();
    uint64_t high = End();
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        // Gives the first kept row whose time is not below time, or End(); assumes kept times do
        // not decrease.
        if (Time(middle) < time) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

size_t SampleRing::ReservedBytes() const {
    // Counts reserved capacity, not rows in use.
    size_t bytes = FTimes.capacity() * sizeof(double);
    for (const Series& series : FSeries) {
        bytes += series.values.capacity() * sizeof(double);
        for (const std::vector<Extent>& blocks : series.blocks) {
            bytes += blocks.capacity() * sizeof(Extent);
        }
    }
    return bytes;
}

void SampleRing::Clear() {
    FEnd = 0;
    FCount = 0;
    // Swapping with empty vectors releases their memory; series are dropped too, so the next
    // Append adds them again.
    std::vector<double>().swap(FTimes);
    std::vector<Series>().swap(FSeries);
}
