#include "plot/RobustRange.h"

#include <algorithm>
#include <cmath>

namespace {

// The measure of the values from low to high: their span, or for a flat
// run its magnitude; 0 for a run of zeros, which measures nothing.
double Measure(double low, double high) {
    return std::max(high - low, std::max(std::abs(low), std::abs(high)));
}

}  // namespace

RobustRange RobustRange::Of(std::vector<double> values) {
    RobustRange range;
    const auto leftOut = [&range](double value) {
        if (std::abs(value) > std::abs(range.farthest)) {
            range.farthest = value;
        }
    };
    std::erase_if(values, [&](double value) {
        if (!std::isfinite(value)) {
            return true;
        }
        if (std::abs(value) > LargestScaled) {
            range.beyond = true;
            leftOut(value);
            return true;
        }
        return false;
    });
    if (values.empty()) {
        return range;
    }
    std::sort(values.begin(), values.end());
    // The core: all but the outer tenth at each end. A value farther beyond
    // it than OutlierFactor times its measure is an extreme outlier.
    const size_t outer = values.size() / 10;
    const double coreLow = values[outer];
    const double coreHigh = values[values.size() - 1 - outer];
    const double reach = OutlierFactor * Measure(coreLow, coreHigh);
    size_t low = 0;
    size_t high = values.size();  // one past the last kept
    while (reach > 0 && low < outer && coreLow - values[low] > reach) {
        leftOut(values[low++]);
        range.outliers = true;
    }
    while (reach > 0 && values.size() - high < outer && values[high - 1] - coreHigh > reach) {
        leftOut(values[--high]);
        range.outliers = true;
    }
    range.any = true;
    range.min = values[low];
    range.max = values[high - 1];
    return range;
}
