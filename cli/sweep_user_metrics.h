// The metrics a sweep file defines in [metrics], each a summary column named
// by its key and computed from one signal (an output element or a state):
//   NAME = { signal = "phi_e_deg", kind = "max" }
// Kinds: final, min, max (over the logged steps), time_of_min, time_of_max
// (the first logged step that reaches the extremum), iae (the integral of
// |signal - value|), crossing (the first time the signal reaches `level`,
// `direction` "rising" or "falling" optional), settling_time (the instant
// after which |signal - value| stays within `band`, empty when the last
// logged step lies outside). The signal is linear between logged steps, as
// for the PID metrics; times are seconds from the start time.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "cli/error_track.h"
#include "scenario/block_description.h"
#include "scenario/sweep_plan.h"

namespace cli {

struct UserMetric {
  enum class Kind { kFinal, kMin, kMax, kTimeOfMin, kTimeOfMax, kIae, kCrossing, kSettlingTime };
  std::string name;  // the summary column
  Kind kind = Kind::kFinal;
  bool state = false;       // the signal is a state, not an output element
  std::size_t element = 0;  // in the engine's flattened outputs or states
  double value = 0.0;       // kIae, kSettlingTime: the reference; kCrossing: the level
  double band = 0.0;        // kSettlingTime: the half-width around `value`
  int direction = 0;        // kCrossing: +1 rising, -1 falling, 0 either
};

// The plan's [metrics] in the file's order, checked against the block:
// throws ScenarioError naming the file and key of an unknown kind or signal,
// a missing or malformed setting, or a name that another column of the
// summary has (`taken`).
std::vector<UserMetric> ReadUserMetrics(const scenario::SweepPlan& plan, const scenario::BlockDescription& description,
                                        std::span<const std::string> taken);

// Whether any metric follows a state, so that the run must record them.
bool FollowsStates(std::span<const UserMetric> metrics);

// One run's values of the metrics, computed from its rows as they are recorded.
class UserMetricValues {
 public:
  UserMetricValues(std::span<const UserMetric> metrics, double startTime);

  void Record(double t, std::span<const double> outputs, std::span<const double> states);
  // A value per metric, NaN where undefined (no rows, never crossed, not settled).
  void AppendTo(std::vector<double>& values) const;

 private:
  struct Track {
    double final = 0.0, min = 0.0, max = 0.0, minAt = 0.0, maxAt = 0.0;
    double previousT = 0.0, previousY = 0.0;
    bool crossed = false;
    double crossedAt = 0.0;
    ErrorTrack error;
  };

  std::span<const UserMetric> metrics_;
  double startTime_;
  std::size_t rows_ = 0;
  std::vector<Track> tracks_;
};

}  // namespace cli
