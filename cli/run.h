// `plantsim run SCENARIO.toml`: simulate a scenario, write its CSV and, if asked, its plot.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// What the command line adds to the scenario file; every option overrides the file.
struct RunRequest {
  std::filesystem::path scenario;
  std::vector<std::string> assignments;  // --set key=value, in order
  std::optional<double> stopTime;
  std::optional<std::string> solver;
  std::optional<std::string> csv;
  std::optional<std::string> plot;
  bool states = false;
  bool stats = false;
};

// Throws ScenarioError for a malformed scenario, sim::BlockError with the
// block's own text, and std::runtime_error (or sim::SimulationError) for
// failures while running or writing.
void RunScenario(const RunRequest& request, std::ostream& out);

}  // namespace cli
