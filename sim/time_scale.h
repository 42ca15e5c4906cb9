// The time resolution of a run, and the range in which event instants can be counted exactly.
//
// A run over [start, stop] resolves instants no finer than a few hundred units
// in the last place of its largest time, and none finer than 2^-488 s, below
// which the solver's own step arithmetic underflows: events closer than that
// are one instant, and no run, step, period or pulse may be shorter, or the
// run could not move forward. Event instants are origin + k * spacing with an integer k,
// which is exact only while k stays within a double's integer range.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace sim {

// Events closer together than this are one instant of a run over [startTime, stopTime].
double TimeResolution(double startTime, double stopTime);

// The largest integer count that double arithmetic represents exactly, 2^53.
inline constexpr double kLargestExactCount = 9007199254740992.0;

// Whether every instant origin + k * spacing that lies in [startTime, stopTime]
// has a count k below kLargestExactCount, so that counting them, and the one
// after, is exact and no conversion of k to an integer type can overflow.
// False for a spacing that is not positive and finite.
bool CountableInstants(double origin, double spacing, double startTime, double stopTime);

// An integral double as a count, when it lies within kLargestExactCount of 0;
// nullopt otherwise (NaN and infinities included). The one way a time
// quotient becomes an integer, so that no conversion can overflow.
inline std::optional<std::int64_t> ToCount(double count) {
  if (!(std::fabs(count) <= kLargestExactCount)) return std::nullopt;
  return static_cast<std::int64_t>(count);
}

}  // namespace sim
