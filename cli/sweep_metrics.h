// What a sweep's summary reports of one run, computed from its rows as they are recorded.
//
// Per output element: the final value, the minimum and the maximum over the
// logged major steps. Per PID set point (an input fed by a `pid` source), with
// r the set point, y the measured output, e = r - y and the step r - y(start):
// - overshoot: the largest excursion of y past r, away from where it started,
//   in percent of |step| (0 when y never passes r);
// - settling time: from the start to the instant after which |e| stays within
//   2 % of |step| up to the stop time, y taken linearly between logged steps;
//   undefined when the last logged step lies outside that band;
// - IAE: the integral of |e| over the run, y taken linearly between logged
//   steps (an interval where e changes sign split at its zero).
// Overshoot and settling time are undefined (NaN) when the step is zero.
// The sweep file's own metrics (sweep_user_metrics.h) follow these.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/error_track.h"
#include "cli/sweep_user_metrics.h"
#include "scenario/block_description.h"
#include "scenario/scenario.h"
#include "sim/engine.h"

namespace cli {

// A PID set point followed by the summary: the input port it feeds, the
// output element it measures.
struct SetpointTrack {
  std::size_t inputPort = 0;
  std::size_t measureElement = 0;  // in the engine's flattened outputs
  double setpoint = 0.0;
};

// The set points of a scenario's `pid` inputs, by input port.
std::vector<SetpointTrack> SetpointsOf(const scenario::Scenario& scenario,
                                       const scenario::BlockDescription& description);

// The column names of the metrics, in the order Values() gives them:
// "NAME.final", "NAME.min", "NAME.max" per output element (NAME as in the run
// CSV), then "PORT.overshoot", "PORT.settling_time", "PORT.iae" per input
// port of `setpointPorts`.
std::vector<std::string> MetricColumns(const scenario::BlockDescription& description,
                                       std::span<const std::size_t> setpointPorts);

class RunMetrics final : public sim::Recorder {
 public:
  RunMetrics(std::size_t outputElements, std::vector<SetpointTrack> setpoints, double startTime,
             std::span<const UserMetric> userMetrics = {});

  void Record(double t, std::span<const double> outputs, std::span<const double> inputs,
              std::span<const double> states) override;

  // Final, minimum and maximum per output element, then overshoot, settling
  // time and IAE of each port of `setpointPorts` (NaN for a port this run
  // has no set point on, and where a metric is undefined), then the user metrics.
  std::vector<double> Values(std::span<const std::size_t> setpointPorts) const;

 private:
  struct Extremes {
    double final = 0.0, min = 0.0, max = 0.0;
  };
  struct Tracking {
    SetpointTrack track;
    double step = 0.0;         // r - y at the first row
    double overshoot = 0.0;    // largest excursion past r, in measure units
    ErrorTrack error;          // IAE and settling
  };

  void Track(Tracking& tracking, double e, bool first);

  double startTime_;
  std::size_t rows_ = 0;
  std::vector<Extremes> outputs_;
  std::vector<Tracking> setpoints_;
  UserMetricValues user_;
};

}  // namespace cli
