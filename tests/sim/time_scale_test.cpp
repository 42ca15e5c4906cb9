// The time resolution of a run, exactly countable instants, and counts that never overflow.
#include "sim/time_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TimeScale, TheResolutionGrowsWithTheLargestTimeOfTheRun) {
  const double unit = 256.0 * std::numeric_limits<double>::epsilon();
  EXPECT_EQ(sim::TimeResolution(0.0, 1.0), unit);
  EXPECT_EQ(sim::TimeResolution(-8.0, 2.0), 10.0 * unit);  // the span is the largest
  EXPECT_EQ(sim::TimeResolution(1e15, 1e15 + 10.0), (1e15 + 10.0) * unit);
  // Even at the resolution, times this large are hundreds of units in the last place apart.
  EXPECT_GE(sim::TimeResolution(1e15, 1e15 + 10.0), 256.0 * (std::nextafter(1e15, kInf) - 1e15));
}

// SUNDIALS compares a time difference with a step through their product:
// in any run longer than its resolution, the run's length times the
// resolution stays a normal number, so that product cannot underflow to 0.
TEST(TimeScale, TheResolutionOfTinyRunsKeepsTheSolversProductsOfTimesNormal) {
  const double least = sim::TimeResolution(0.0, 1e-200);
  EXPECT_EQ(sim::TimeResolution(0.0, 1e-310), least);
  EXPECT_EQ(sim::TimeResolution(-1e-160, 1e-160), least);
  for (const double stop : {std::nextafter(least, kInf), 1e-140, 1e-100}) {
    EXPECT_GE(stop * sim::TimeResolution(0.0, stop), std::numeric_limits<double>::min()) << stop;
  }
  // Runs of ordinary times keep their resolution.
  EXPECT_EQ(sim::TimeResolution(0.0, 1e-100), 256.0 * std::numeric_limits<double>::epsilon() * 1e-100);
}

TEST(TimeScale, InstantsAreCountableWhileEveryCountOfTheRunIsExact) {
  struct Case {
    double origin, spacing, start, stop;
    bool countable;
  };
  const double largest = sim::kLargestExactCount;
  const Case cases[] = {
      {0.0, 0.1, 0.0, 3600.0, true},
      {0.0, 1.0, 0.0, largest - 1.0, true},
      {0.0, 1.0, 0.0, largest, false},           // the next count would not be exact
      {0.0, 1.0, -(largest - 1.0), 0.0, true},   // counts below the origin too
      {-1e300, 1.0, 0.0, 10.0, false},           // a far origin
      {0.0, 1e-300, 0.0, 1.0, false},            // a tiny spacing
      {0.0, 0.1, -1e308, 10.0, false},
      {-1e308, 1.0, 1e308, 1e308, false},        // the difference overflows
      {0.0, 0.0, 0.0, 1.0, false},
      {0.0, -1.0, 0.0, 1.0, false},
      {kNaN, 1.0, 0.0, 1.0, false},
      {0.0, kNaN, 0.0, 1.0, false},
      {0.0, kInf, 0.0, 1.0, false},
      {0.0, 1.0, kNaN, 1.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::CountableInstants(c.origin, c.spacing, c.start, c.stop), c.countable)
        << c.origin << " + k * " << c.spacing << " over [" << c.start << ", " << c.stop << "]";
  }
}

TEST(TimeScale, ACountBeyondTheExactRangeIsNoneRatherThanAnOverflow) {
  const double largest = sim::kLargestExactCount;
  const std::pair<double, std::optional<std::int64_t>> cases[] = {
      {0.0, 0},
      {-3.0, -3},
      {largest, std::int64_t{1} << 53},
      {-largest, -(std::int64_t{1} << 53)},
      {largest * 2.0, std::nullopt},
      {-1e308, std::nullopt},
      {1e19, std::nullopt},  // beyond int64 itself
      {kInf, std::nullopt},
      {-kInf, std::nullopt},
      {kNaN, std::nullopt},
  };
  for (const auto& [count, expected] : cases) EXPECT_EQ(sim::ToCount(count), expected) << count;
}

}  // namespace
