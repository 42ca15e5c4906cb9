// The metrics of one run.
#include "cli/sweep_metrics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace cli {

namespace {

constexpr double kSettlingBand = 0.02;  // of |step|
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// The integral over dt of |e| for e linear from e0 to e1.
double AbsoluteArea(double e0, double e1, double dt) {
  const double a0 = std::fabs(e0), a1 = std::fabs(e1);
  if ((e0 < 0.0) == (e1 < 0.0) || a0 + a1 == 0.0) return 0.5 * (a0 + a1) * dt;
  return 0.5 * dt * (e0 * e0 + e1 * e1) / (a0 + a1);  // two triangles, split at the zero
}

}  // namespace

std::vector<SetpointTrack> SetpointsOf(const scenario::Scenario& scenario,
                                       const scenario::BlockDescription& description) {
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

RunMetrics::RunMetrics(std::size_t outputElements, std::vector<SetpointTrack> setpoints, double startTime)
    : startTime_(startTime), outputs_(outputElements) {
  for (const SetpointTrack& track : setpoints) setpoints_.push_back(Tracking{track});
}

void RunMetrics::Record(double t, std::span<const double> outputs, std::span<const double> /*inputs*/,
                        std::span<const double> /*states*/) {
  const bool first = rows_++ == 0;
  for (std::size_t i = 0; i < outputs_.size() && i < outputs.size(); ++i) {
    Extremes& extremes = outputs_[i];
    const double y = outputs[i];
    extremes.final = y;
    if (first || y < extremes.min) extremes.min = y;
    if (first || y > extremes.max) extremes.max = y;
  }
  for (Tracking& tracking : setpoints_) {
    Track(tracking, t, tracking.track.setpoint - outputs[tracking.track.measureElement], first);
  }
}

void RunMetrics::Track(Tracking& s, double t, double e, bool first) {
  if (first) {
    s.step = e;
    s.settledAt = t;
  } else {
    s.iae += AbsoluteArea(s.previousE, e, t - s.previousT);
  }
  // Past the set point, away from the start: e has the step's opposite sign.
  if (s.step != 0.0) s.overshoot = std::max(s.overshoot, s.step > 0.0 ? -e : e);
  const double band = kSettlingBand * std::fabs(s.step);
  const bool outside = std::fabs(e) > band;
  if (!first && s.outside && !outside) {
    // Where the line from the previous row enters the band.
    const double edge = s.previousE > 0.0 ? band : -band;
    s.settledAt = s.previousT + (t - s.previousT) * ((s.previousE - edge) / (s.previousE - e));
  }
  s.outside = outside;
  s.previousT = t;
  s.previousE = e;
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
      values.insert(values.end(), 3, kUndefined);
      continue;
    }
    const Tracking& s = *tracked;
    const bool defined = s.step != 0.0;
    values.push_back(defined ? 100.0 * s.overshoot / std::fabs(s.step) : kUndefined);
    values.push_back(defined && !s.outside ? s.settledAt - startTime_ : kUndefined);
    values.push_back(s.iae);
  }
  return values;
}

}  // namespace cli
