// Checking every case of a sweep before any runs, and what the check found.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/sweep_identity.h"
#include "cli/sweep_runner.h"
#include "cli/sweep_user_metrics.h"
#include "scenario/block_loading.h"
#include "scenario/sweep_plan.h"

namespace cli {

// What checking every case found: the plan to make them again for the run,
// never the cases themselves.
struct CheckedSweep {
  scenario::SweepPlan plan;
  scenario::LoadedBlock block;
  std::vector<std::size_t> setpointPorts;  // input ports with a PID set point in some case
  std::vector<UserMetric> userMetrics;     // the sweep file's [metrics]
  std::vector<std::string> metricColumns;  // the built-in metrics', then the user metrics' names
  std::vector<std::string> warnings;       // each once
  std::set<std::filesystem::path> tables;  // every table a case reads, and the case list's file
  PlanIdentity identity;
};

// Reads the sweep file, applies the command line's overrides, then makes
// every case and parses it against the block's description on `threads`
// threads (the first case loads the block, and the sweep file's metrics are
// checked against it before the others). Throws ScenarioError naming the
// first case the scenario refuses, with its values, or the metric that is
// malformed, and SweepInterrupted at a stop request.
CheckedSweep Check(const SweepRequest& request, int threads, const std::atomic<bool>* stopRequest);

}  // namespace cli
