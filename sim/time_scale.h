// The time resolution of a run, and the range in which event instants can be counted exactly.
//
// A run over [start, stop] resolves instants no finer than a few hundred units
// in the last place of its largest time: events closer than that are one
// instant, and no step, period or pulse may be shorter, or the run could not
// move forward. Event instants are origin + k * spacing with an integer k,
// which is exact only while k stays within a double's integer range.
#pragma once

namespace sim {

// Events closer together than this are one instant of a run over [startTime, stopTime].
double TimeResolution(double startTime, double stopTime);

// The largest integer count that double arithmetic represents exactly, 2^53.
inline constexpr double kLargestExactCount = 9007199254740992.0;

// Whether every instant origin + k * spacing that lies in [startTime, stopTime]
// has a count k within kLargestExactCount, so that counting them is exact and
// no conversion of k to an integer type can overflow. Needs spacing > 0.
bool CountableInstants(double origin, double spacing, double startTime, double stopTime);

}  // namespace sim
