// What every command takes over its scenario from the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scenario {

// The --set assignments, in order, then the options that name one key each
// (ApplyOverrides in cli/scenario.h applies them).
struct CommandLineOverrides {
  std::vector<std::string> assignments;  // --set key=value
  std::optional<double> stopTime;        // --stop-time: stop_time
  std::optional<std::string> solver;     // --solver: solver.method
  std::optional<std::int64_t> maxSteps;  // --max-steps: solver.max_major_steps
};

}  // namespace scenario
