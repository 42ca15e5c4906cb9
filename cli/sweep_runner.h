// `plantsim sweep SWEEP.toml`: every case of a sweep simulated, on a pool of threads and across MPI processes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/sweep_processes.h"
#include "scenario/command_line_overrides.h"

namespace cli {

// What the command line adds to the sweep file.
struct SweepRequest {
  std::filesystem::path sweep;
  scenario::CommandLineOverrides overrides;       // applied to the base scenario
  std::optional<std::filesystem::path> summary;   // -o
  std::optional<std::filesystem::path> saveRuns;  // a folder for each case's CSV
  std::optional<int> jobs;                        // threads per process; default: the machine's cores
  std::vector<std::filesystem::path> blockPath;   // --block-path: trusted module folders
  // Where each of the check's warnings goes (settings a user rarely means);
  // empty: standard error, as the command prints them.
  std::function<void(const std::string&)> warn;
};

// A sweep stopped by an interrupt or termination request: no summary was written.
class SweepInterrupted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs every case: each an independent simulation of its own block instance,
// all sharing the one loaded module. Every process first checks every case
// and proves to rank 0 that it runs the same plan; then the cases are dealt
// to the processes in turn (case i to rank i mod K), a block at a time, and
// within a process to its threads as they come free; a case that fails gives
// its row a status and never stops the others. Rank 0 writes each block's
// rows as it ends and commits the summary only once every case has a row: the
// same bytes for any number of threads and processes, in memory that does not
// grow with the number of cases.
//
// Throws ScenarioError for a malformed sweep (before any case runs), and
// std::runtime_error when a process or an output fails, SweepInterrupted when
// `stopRequest` was set (then no summary is written; the saved runs of
// finished cases stay, each complete). Only rank 0 throws: another process
// hands its failure to rank 0, which reports it, and returns.
void RunSweep(const SweepRequest& request, SweepProcesses& processes, const std::atomic<bool>* stopRequest);

}  // namespace cli
