#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The kept rows of a plot: each row a time and one value per series (NaN
// where the row has none), numbered from 0 since the last Clear. At most
// Capacity() rows are kept; appending past that drops the oldest, so the
// memory is bounded by (MaxSeries + 1) x capacity doubles (the values and
// the times) plus the summaries below (a seventh of a series' values). Storage grows with the rows
// actually kept and Clear gives it back. A series takes memory only once a row gives it a value.
//
// For each series the ring keeps the minimum and maximum of aligned blocks of
// 16, 256, 4,096 and 65,536 rows, so ExtentOf() over any range of rows costs a
// few hundred steps however long the range, and misses no value.
class SampleRing {
  public:
    static constexpr int MaxSeries = 16;
    static constexpr size_t DefaultCapacity = 1'000'000;

    struct Extent {
        double min;
        double max;
        bool Empty() const { return !(min <= max); }
    };

    explicit SampleRing(size_t capacity = DefaultCapacity);

    // Appends a row; values.size() must be MaxSeries. time must not be less
    // than the previous row's.
    void Append(double time, std::span<const double> values);

    size_t Capacity() const { return FCapacity; }
    // The rows kept are [Begin(), End()).
    uint64_t Begin() const { return FEnd - FCount; }
    uint64_t End() const { return FEnd; }
    size_t Count() const { return FCount; }
    // Series that have had a value: 0 .. SeriesCount() - 1.
    int SeriesCount() const { return static_cast<int>(FSeries.size()); }

    // For a kept row.
    double Time(uint64_t row) const { return FTimes[Slot(row)]; }
    // NaN where the row has no value or the series none yet.
    double Value(int series, uint64_t row) const;
    // Smallest and largest value of the series in rows [from, to) (clipped to
    // the kept rows); Empty() when there is none.
    Extent ExtentOf(int series, uint64_t from, uint64_t to) const;
    // The first kept row whose time is at least time (End() when none).
    uint64_t RowAtTime(double time) const;

    // Bytes held for rows and summaries.
    size_t ReservedBytes() const;

    // Drops every row and frees the storage; rows count from 0 again.
    void Clear();

  private:
    static constexpr int kLevels = 4;
    // Block sizes are 16 << (4 * level) rows; as shifts, so the summaries are
    // found without divisions.
    static constexpr int Shift(int level) { return 4 * (level + 1); }

    struct Series {
        std::vector<double> values;  // by Slot(row)
        // By block number modulo the size, a power of two.
        std::array<std::vector<Extent>, kLevels> blocks;
    };

    size_t Slot(uint64_t row) const { return static_cast<size_t>(row % FCapacity); }
    void AddSeries();

    size_t FCapacity;
    uint64_t FEnd = 0;
    size_t FCount = 0;
    std::vector<double> FTimes;  // by Slot(row)
    std::vector<Series> FSeries;
};
