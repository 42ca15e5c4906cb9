// Time resolution and exactly countable instants.
#include "sim/time_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

double TimeResolution(double startTime, double stopTime) {
  // Wider than SUNDIALS' own rounding of times (100 units in the last place
  // of t + h), so that no stop time is ever within rounding of the current time.
  // Never below what those units are for the least normal times: among
  // subnormal times a step rounds to nothing, and a run could never move on.
  constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  constexpr double kLeast = 256.0 * std::numeric_limits<double>::min();
  return std::max(256.0 * kEpsilon * std::max({std::fabs(startTime), std::fabs(stopTime), stopTime - startTime}),
                  kLeast);
}

bool CountableInstants(double origin, double spacing, double startTime, double stopTime) {
  if (!(spacing > 0.0) || !std::isfinite(origin) || !std::isfinite(spacing)) return false;
  // The counts at both ends of the run bound every count in between; below
  // 2^53, the count after the last is exact too.
  const double first = (startTime - origin) / spacing;
  const double last = (stopTime - origin) / spacing;
  return std::fabs(first) < kLargestExactCount && std::fabs(last) < kLargestExactCount;
}

}  // namespace sim
