// The engine's error types and the number formats of its messages.
#include "sim/errors.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sim {

// Only the base text and three fields are set here; time, cause, index and rate keep their
// in-class defaults (0, kNone, -1).
WorkLimitError::WorkLimitError(double estimate, std::int64_t limit)
    : SimulationError("the run needs at least " + FormatRounded(estimate) + " major steps, more than the limit of " +
                      std::to_string(limit)),
      estimate_(estimate),
      limit_(limit),
      atRunTime_(false) {}

// The caller composes the whole message; the limit doubles as the estimate because the run took
// exactly that many steps.
WorkLimitError::WorkLimitError(const std::string& what, std::int64_t limit, double time, Cause cause, int index,
                               SampleTime rate)
    : SimulationError(what),
      estimate_(static_cast<double>(limit)),
      limit_(limit),
      atRunTime_(true),
      time_(time),
      cause_(cause),
      index_(index),
      rate_(rate) {}

Interrupted::Interrupted(double time, double stopTime)
    : std::runtime_error("interrupted at t = " + FormatNumber(time) + " of " + FormatNumber(stopTime)),
      time_(time),
      stopTime_(stopTime) {}

std::string FormatNumber(double value) {
  // Plain digits for the magnitudes of times and steps (3600, not 3.6e+03).
  const double magnitude = std::fabs(value);
  // Zero is named because it fails the lower bound; NaN and infinities fail the range too and take
  // the scientific branch.
  const bool plain = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16);
  // Enough only because of that range: fixed notation of 1e300 would need 301 digits.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    plain ? std::chars_format::fixed : std::chars_format::scientific);
  // to_chars writes no terminating zero, so result.ptr marks the end.
  return std::string(buffer, result.ptr);
}

std::string FormatRounded(double value) {
  char buffer[32];
  // For example, 123456789 gives 1.235e+08.
  const int length = std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace sim
