#pragma once

#include <vector>

// The value range the plot's automatic scaling shows of a set of values (the
// extremes of the rows in view, a few per series). Left out of it are:
// - values that are not finite;
// - values beyond +-LargestScaled, which the plot's arithmetic cannot scale
//   (the span of two such values overflows);
// - extreme outliers: among the outer tenth of the values at either end, one
//   more than OutlierFactor times the span (or, when that is 0, the
//   magnitude) of the core, the values between, away from it; with it every
//   other value would be squeezed into less than a pixel. Zeros with one
//   spike keep the spike: nothing tells it from a real step.
struct RobustRange {
    static constexpr double LargestScaled = 1e300;
    static constexpr double OutlierFactor = 1e4;

    bool any = false;  // some value is in the range
    double min = 0;
    double max = 0;
    bool outliers = false;  // extreme outliers were left out
    bool beyond = false;    // values beyond +-LargestScaled were left out
    double farthest = 0;    // of the values left out, the one of largest magnitude

    static RobustRange Of(std::vector<double> values);
};
