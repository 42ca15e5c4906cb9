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
  bool resume = false;                            // continue from the journal an unfinished sweep left
  bool ensemble = false;                          // write the ensemble's statistics beside the summary
  std::optional<std::filesystem::path> plot;      // the ensemble's band and median, and a heat map
  // Where each of the check's warnings goes (settings a user rarely means);
  // empty: standard error, as the command prints them.
  std::function<void(const std::string&)> warn;
};

// What a finished sweep did, the same at every process.
struct SweepOutcome {
  bool completed = false;  // false at a process whose sweep process 0 reported as failed
  std::size_t cases = 0;
  std::size_t failed = 0;  // cases whose row holds a failure's message
  std::filesystem::path summary;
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
// grow with the number of cases. Rank 0 keeps a journal of the cases that
// succeeded beside the summary until it is committed; with `resume`, the
// cases a journal of the same plan holds are taken from it instead of run.
//
// Throws ScenarioError for a malformed sweep (before any case runs), and
// std::runtime_error when a process or an output fails, SweepInterrupted when
// `stopRequest` was set (then no summary is written; the saved runs of
// finished cases stay, each complete). Only rank 0 throws: another process
// hands its failure to rank 0, which reports it, and returns an outcome
// that is not `completed`.
// Failed cases are no failure of the sweep: the outcome counts them.
SweepOutcome RunSweep(const SweepRequest& request, SweepProcesses& processes, const std::atomic<bool>* stopRequest);

}  // namespace cli
