// Checks of a scenario's numbers against the run's time scale.
#include "scenario/time_checks.h"

#include <fmt/format.h>

namespace scenario {

// Stops a run whose numbers its time arithmetic could not carry. Positive unwraps an optional
// read, while TimeScale compares a spacing with the resolution fixed at its construction and
// leaves the counting question to sim::CountableInstants. Each failure goes through reader.Fail,
// which throws, so a normal return means the check passed.
double Positive(TableReader& reader, std::string_view key, std::optional<double> value, std::string_view what) {
  if (!value) reader.Fail(key, fmt::format("missing ({})", what));
  // Written as a negated comparison so that NaN fails too; *value <= 0.0 would let it through.
  if (!(*value > 0.0)) reader.Fail(key, fmt::format("expected a positive number, found {}", *value));
  return *value;
}

std::string TimeScale::Run() const { return fmt::format("a run from {} to {} s", start_, stop_); }

void TimeScale::Resolves(TableReader& reader, std::string_view key, double spacing, std::string_view what,
                         std::string_view advice) const {
  if (spacing >= resolution_) return;
  reader.Fail(key, fmt::format("{}{} s is below the time resolution {:.2g} s of {}{}", what, spacing, resolution_,
                               Run(), advice));
}

void TimeScale::Countable(TableReader& reader, std::string_view key, double origin, double spacing) const {
  if (origin > stop_ || sim::CountableInstants(origin, spacing, start_, stop_)) return;
  reader.Fail(key, fmt::format("the instants {} + k * {} s cannot be counted exactly over {} (k beyond 2^53)", origin,
                               spacing, Run()));
}

}  // namespace scenario
