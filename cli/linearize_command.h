// `plantsim linearize SCENARIO.toml`: the block's A, B, C, D at an operating point of a scenario,
// and what the description files give the linearization and trim of every front end.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "scenario/block_description.h"
#include "scenario/command_line_overrides.h"
#include "scenario/linearization_setup.h"
#include "sim/block_layout.h"
#include "sim/linearization.h"
#include "sim/trim.h"

namespace cli {

struct LinearizeRequest {
  std::filesystem::path scenario;
  scenario::CommandLineOverrides
      overrides;  // --set and --max-steps (no --stop-time or --solver: the run is the scenario's)
  // --at T: the scenario simulated from its start to T, paused there; absent: its start.
  std::optional<double> at;
  // --state NAME=VALUE, --input NAME=VALUE: values of the point in place of the
  // simulated ones, in the description's units; an input port wider than one
  // element names each as NAME[k].
  std::vector<std::string> states, inputs;
  bool outerSlope = false;  // --outer-slope
  bool json = false;        // --json: PrintLinearizationJson
  std::vector<std::filesystem::path> blockPath;
};

// Simulates the scenario to the point, linearizes the block there and prints
// the point, A, B, C, D with the description's names, and the reports (held
// states, dead zones, kinks, discrete states held). Throws ScenarioError for
// a malformed scenario, an unknown name or a time outside the run, and what
// sim::Simulation and sim::Linearize throw.
void LinearizeScenario(const LinearizeRequest& request, std::ostream& out, const std::atomic<bool>* stopRequest);

// The point, the matrices with row and column names and the reports, as the command prints them.
void PrintLinearization(std::ostream& out, const sim::Linearization& linearization,
                        const scenario::BlockDescription& description, const sim::BlockLayout& layout,
                        const sim::LinearizationOptions& options);

// The same as one JSON object, every number at full precision (null for an
// infinity or NaN): the block, the time, the names and units of the states,
// inputs and outputs, the point with its derivatives and outputs, each matrix
// with the names of its rows and columns, the steps taken, and the reports
// (inputs that move nothing, held, dead zones, clamped, kinks and jumps with
// the matrix entry each one concerns, discrete states held with their values).
void PrintLinearizationJson(std::ostream& out, const sim::Linearization& linearization,
                            const scenario::BlockDescription& description, const sim::BlockLayout& layout,
                            const sim::LinearizationOptions& options);

}  // namespace cli
