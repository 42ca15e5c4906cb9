// Time resolution and exactly countable instants.
#include "sim/time_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

double TimeResolution(double startTime, double stopTime) {
  // Wider than SUNDIALS' own rounding of times (100 units in the last place
  // of t + h), so that no stop time is ever within rounding of the current time.
  // Never below 2^-488: SUNDIALS tells the direction of a step by the sign of
  // a product of a time difference and a step, and in a run longer than that
  // the product of its length and its resolution, 256 units in the last
  // place, is a normal number (2^-1020 at the least). In a shorter run the
  // solver's first step makes that product underflow to 0, and its stop time
  // would seem behind it; among subnormal times a step rounds to nothing.
  constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  constexpr double kLeast = 0x1p-488;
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
