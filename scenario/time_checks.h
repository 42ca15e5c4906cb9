// Checks of the numbers a scenario gives against the run's time scale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scenario/toml_reader.h"
#include "sim/time_scale.h"

namespace scenario {

// The value of `key`, which must be given (`what` says what it is) and positive.
double Positive(TableReader& reader, std::string_view key, std::optional<double> value, std::string_view what);

// The time scale of a run, against which every spacing of instants is checked:
// no step, period or gap may be shorter than the run's time resolution, and
// every train of instants must be exactly countable over the run.
class TimeScale {
 public:
  TimeScale(double start, double stop) : start_(start), stop_(stop), resolution_(sim::TimeResolution(start, stop)) {}

  double resolution() const { return resolution_; }
  std::string Run() const;

  // Fails on `key` when `spacing` (described by `what`, "" for the key's own
  // value) is below the resolution; `advice` ends the message.
  void Resolves(TableReader& reader, std::string_view key, double spacing, std::string_view what = "",
                std::string_view advice = "") const;

  // Fails on `key` when the instants origin + k * spacing that the run can
  // reach need counts beyond exact integer arithmetic: a resolvable spacing
  // from an origin far before the start. Instants that all lie after the stop
  // time are never counted.
  void Countable(TableReader& reader, std::string_view key, double origin, double spacing) const;

 private:
  double start_;
  double stop_;
  double resolution_;
};

}  // namespace scenario
