// `plantsim run SCENARIO.toml`: simulate a scenario, write its CSV and, if asked, its plot.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/csv_writer.h"
#include "scenario/command_line_overrides.h"

namespace cli {

// What the command line adds to the scenario file; every option overrides the file.
struct RunRequest {
  std::filesystem::path scenario;
  scenario::CommandLineOverrides overrides;
  std::optional<std::string> csv;
  std::optional<std::string> plot;
  std::vector<std::filesystem::path> blockPath;  // --block-path: trusted module folders
  bool noInputs = false;                         // --no-inputs: the CSV without the input columns
  bool states = false;
  std::optional<double> interval;  // output.interval
  bool stats = false;
};

// What a run that ended early left behind, for the message that says so.
struct RunRemains {
  std::optional<std::filesystem::path> partialCsv;  // the rows simulated so far
};

// After a failure: keeps the rows `csv` holds (if any) beside its destination
// and names them in `remains`, or says on standard error that they are lost.
void KeepRowsSoFar(std::optional<CsvWriter>& csv, RunRemains& remains);

// Runs until the stop time or until `stopRequest` is set (then throws
// sim::Interrupted, having written no output but the partial CSV). Throws
// ScenarioError for a malformed scenario or a run refused before it starts,
// sim::BlockError with the block's own text, and std::runtime_error (or
// sim::SimulationError) for failures while running or writing; whenever
// rows were simulated before a failure, `remains` names where they went.
void RunScenario(const RunRequest& request, std::ostream& out, const std::atomic<bool>* stopRequest,
                 RunRemains& remains);

}  // namespace cli
