// The metrics of one run.
#include "cli/sweep_metrics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace cli {

namespace {

// Reduces a run to its summary numbers while its rows arrive. SetpointsOf finds the `pid` inputs
// to follow, Record updates the running values row by row, and Values reads them out in the order
// that MetricColumns names them. Both of these must get the same list of ports, or numbers land
// under the wrong headings. The user metrics come last in Values and have no names in
// MetricColumns.
constexpr double kSettlingBand = 0.02;  // of |step|
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

}  // namespace

std::vector<SetpointTrack> SetpointsOf(const scenario::Scenario& scenario,
                                       const scenario::BlockDescription& description) {
  // A set point names an output port, but the recorder sees flattened elements, so this sums the
  // widths before each port: widths 2, 1, 3 give offsets 0, 2, 3. The element followed is the
  // first of the measured port.
  std::vector<std::size_t> offsets;
  std::size_t offset = 0;
  for (const scenario::NamedItem& output : description.outputs) {
    offsets.push_back(offset);
    offset += static_cast<std::size_t>(output.width);
  }
  std::vector<SetpointTrack> tracks;
  for (std::size_t port = 0; port < scenario.inputs.size(); ++port) {
    if (const auto* pid = std::get_if<scenario::PidSettings>(&scenario.inputs[port])) {
      tracks.push_back({port, offsets.at(static_cast<std::size_t>(pid->measurePort)), pid->setpoint});
    }
  }
  return tracks;
}

std::vector<std::string> MetricColumns(const scenario::BlockDescription& description,
                                       std::span<const std::size_t> setpointPorts) {
  std::vector<std::string> columns;
  for (const scenario::NamedItem& output : description.outputs) {
    for (int i = 0; i < output.width; ++i) {
      const std::string name = output.width == 1 ? output.name : fmt::format("{}[{}]", output.name, i);
      for (const char* metric : {"final", "min", "max"}) columns.push_back(fmt::format("{}.{}", name, metric));
    }
  }
  for (const std::size_t port : setpointPorts) {
    for (const char* metric : {"overshoot", "settling_time", "iae"}) {
      columns.push_back(fmt::format("{}.{}", description.inputs.at(port).name, metric));
    }
  }
  return columns;
}

RunMetrics::RunMetrics(std::size_t outputElements, std::vector<SetpointTrack> setpoints, double startTime,
                       std::span<const UserMetric> userMetrics)
    : startTime_(startTime), outputs_(outputElements), user_(userMetrics, startTime) {
  for (const SetpointTrack& track : setpoints) setpoints_.push_back(Tracking{track, 0.0, 0.0, {}});
}

void RunMetrics::Record(double t, std::span<const double> outputs, std::span<const double> /*inputs*/,
                        std::span<const double> states) {
  // The first row must set both extremes, or their initial 0 would stand as the minimum of a run
  // whose outputs are all positive.
  const bool first = rows_++ == 0;
  for (std::size_t i = 0; i < outputs_.size() && i < outputs.size(); ++i) {
    Extremes& extremes = outputs_[i];
    const double y = outputs[i];
    extremes.final = y;
    if (first || y < extremes.min) extremes.min = y;
    if (first || y > extremes.max) extremes.max = y;
  }
  for (Tracking& tracking : setpoints_) {
    const double e = tracking.track.setpoint - outputs[tracking.track.measureElement];
    // Track comes first because it sets the step on the first row, and the band passed on the next
    // line is computed from it.
    Track(tracking, e, first);
    tracking.error.Record(t, e, kSettlingBand * std::fabs(tracking.step));
  }
  user_.Record(t, outputs, states);
}

// With set point 10 and a start at 4 the step is 6; a later output of 11.5 gives e = -1.5 and an
// overshoot of 1.5. For a downward step the sign test is mirrored.
void RunMetrics::Track(Tracking& s, double e, bool first) {
  if (first) s.step = e;
  // Past the set point, away from the start: e has the step's opposite sign.
  if (s.step != 0.0) s.overshoot = std::max(s.overshoot, s.step > 0.0 ? -e : e);
}

std::vector<double> RunMetrics::Values(std::span<const std::size_t> setpointPorts) const {
  std::vector<double> values;
  for (const Extremes& extremes : outputs_) {
    if (rows_ == 0) {
      values.insert(values.end(), 3, kUndefined);
    } else {
      values.insert(values.end(), {extremes.final, extremes.min, extremes.max});
    }
  }
  for (const std::size_t port : setpointPorts) {
    const auto tracked = std::find_if(setpoints_.begin(), setpoints_.end(),
                                      [port](const Tracking& s) { return s.track.inputPort == port; });
    if (tracked == setpoints_.end() || rows_ == 0) {
      // Three NaNs fill the port's columns, so those of later ports and the user metrics stay
      // aligned.
      values.insert(values.end(), 3, kUndefined);
      continue;
    }
    const Tracking& s = *tracked;
    const bool defined = s.step != 0.0;
    // An overshoot of 1.5 on a step of 6 gives 25 percent.
    values.push_back(defined ? 100.0 * s.overshoot / std::fabs(s.step) : kUndefined);
    values.push_back(defined && s.error.settled() ? s.error.settledAt() - startTime_ : kUndefined);
    // The integral does not divide by the step, so it is reported even when the step is zero.
    values.push_back(s.error.integral());
  }
  user_.AppendTo(values);
  return values;
}

}  // namespace cli
