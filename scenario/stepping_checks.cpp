// The checks of a controller's rate and of a command.
#include "scenario/stepping_checks.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "sim/errors.h"
#include "sim/time_scale.h"

namespace scenario {

// Tests run from the period to the offset to the step budget, because the later ones divide by or
// count in a period already known to be finite and positive.
void CheckControllerRate(const sim::Simulation& simulation, const sim::SimulationOptions& options,
                         std::string_view name, double period, double offset, double stop) {
  const double now = simulation.time();
  const double resolution = sim::TimeResolution(options.startTime, options.stopTime);
  // Written as a negated comparison so that a NaN period fails it too.
  if (!(period > resolution) || !std::isfinite(period)) {
    throw std::invalid_argument(fmt::format("{} {} must be finite and longer than the run's time resolution ({} s)",
                                            name, sim::FormatNumber(period), sim::FormatRounded(resolution)));
  }
  if (!std::isfinite(offset) || !sim::CountableInstants(offset, period, now, stop)) {
    throw std::invalid_argument(fmt::format("the hits of {} {} from offset {} cannot be counted exactly up to {}", name,
                                            sim::FormatNumber(period), sim::FormatNumber(offset),
                                            sim::FormatNumber(stop)));
  }
  // After 400 steps, paused at 2 s with a stop at 10 s and a period of 0.01 s, this is 400 + 800 =
  // 1200. It stays a double so that a very short period gives a large number to refuse, not an
  // integer overflow.
  const double steps = static_cast<double>(simulation.statistics().majorSteps) + (stop - now) / period;
  if (!(steps <= static_cast<double>(options.maxMajorSteps))) throw sim::WorkLimitError(steps, options.maxMajorSteps);
}

void CheckCommand(std::string_view input, double value) {
  if (!std::isfinite(value)) {
    throw std::invalid_argument(fmt::format("input '{}': expected a finite number, found {}", input, value));
  }
}

}  // namespace scenario
