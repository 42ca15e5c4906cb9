// Runs one scenario file through the engine several times and reports its cost.
//
// The scenario is set up as `plantsim run` sets it up (the block loaded by
// name, parameters and sources from the file), then simulated `--runs` times,
// each on a fresh block instance, after `--warmup` runs (default 1) that are
// not timed: they pay for first touches of memory and code. With `--csv PATH` every run writes the CSV
// log as plantsim does; without it the rows go to a recorder that drops them,
// so that a profile shows the engine without the cost of logging. Output is
// one `key value` pair per line, for bench/run_end_to_end to read.
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv_writer.h"
#include "host/block_instance.h"
#include "scenario/block_loading.h"
#include "scenario/logged_signals.h"
#include "scenario/run_layout.h"
#include "scenario/scenario.h"
#include "scenario/scenario_setup.h"
#include "sim/block_layout.h"
#include "sim/engine.h"

namespace {

class DiscardingRecorder final : public sim::Recorder {
 public:
  void Record(double, std::span<const double>, std::span<const double>, std::span<const double>) override {}
};

struct Options {
  std::string scenario;
  int runs = 5;
  int warmup = 1;
  std::optional<std::string> csv;
};

[[noreturn]] void Usage() {
  std::fputs("usage: scenario_run SCENARIO.toml [--runs N] [--warmup N] [--csv PATH]\n", stderr);
  std::exit(2);
}

Options ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--runs" && i + 1 < argc) {
      options.runs = std::atoi(argv[++i]);
      if (options.runs < 1) Usage();
    } else if (argument == "--warmup" && i + 1 < argc) {
      options.warmup = std::atoi(argv[++i]);
      if (options.warmup < 0) Usage();
    } else if (argument == "--csv" && i + 1 < argc) {
      options.csv = argv[++i];
    } else if (!argument.starts_with("-") && options.scenario.empty()) {
      options.scenario = argument;
    } else {
      Usage();
    }
  }
  if (options.scenario.empty()) Usage();
  return options;
}

// Everything a run needs but the fresh parts (block instance, sources, recorder).
struct Prepared {
  scenario::LoadedBlock block;
  scenario::Scenario scenario;
  sim::BlockLayout layout;
};

Prepared Prepare(const std::string& path) {
  Prepared prepared;
  const scenario::ScenarioFile file = scenario::ReadScenarioFile(path);
  const scenario::BlockReference reference = scenario::ReadBlockReference(file, {});
  prepared.block = scenario::LoadBlock(reference, {});
  if (!prepared.block.description) throw std::runtime_error("the block has no description file");
  const scenario::BlockDescription& description = *prepared.block.description;
  prepared.scenario = scenario::ParseScenario(file, description);

  // Port widths as the block registers them, on an instance of their own.
  host::BlockInstance probe(prepared.block.library);
  std::vector<host::MxHandle> parameters;
  for (const auto& parameter : prepared.scenario.parameters)
    parameters.push_back(scenario::BuildParameterArray(parameter));
  probe.SetParameters(std::move(parameters));
  if (const char* error = probe.InitializeSizes()) throw sim::BlockError(error);
  prepared.layout = sim::Describe(probe);
  return prepared;
}

struct RunResult {
  sim::Statistics statistics;
  double wallSeconds = 0.0;
};

RunResult RunOnce(const Prepared& prepared, const Options& options) {
  const scenario::Scenario& scenario = prepared.scenario;
  sim::BlockSetup setup;
  setup.library = prepared.block.library;
  for (const auto& parameter : scenario.parameters)
    setup.parameters.push_back(scenario::BuildParameterArray(parameter));
  setup.inputs = scenario::MakeInputs(scenario, prepared.layout);
  scenario::LoggedSignals logged(*prepared.block.description, scenario.output.signals, scenario.output.inputs,
                                 scenario.output.states);
  sim::SimulationOptions simulation = scenario::OptionsOf(scenario);
  simulation.recordInputs = logged.recordInputs();
  simulation.recordStates = logged.recordStates();

  RunResult result;
  std::optional<cli::CsvWriter> csv;
  DiscardingRecorder discard;
  if (options.csv) csv.emplace(*options.csv, logged.Columns());
  sim::Recorder& recorder = csv ? logged.Into(*csv) : discard;
  const auto began = std::chrono::steady_clock::now();
  result.statistics = sim::Simulate(std::move(setup), simulation, recorder);
  if (csv) csv->Commit();
  result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

int Main(int argc, char** argv) {
  const Options options = ParseArguments(argc, argv);
  const Prepared prepared = Prepare(options.scenario);
  std::vector<double> walls;
  sim::Statistics statistics;
  for (int run = 0; run < options.warmup; ++run) RunOnce(prepared, options);
  for (int run = 0; run < options.runs; ++run) {
    const RunResult result = RunOnce(prepared, options);
    statistics = result.statistics;  // the same every run: results are deterministic
    walls.push_back(result.wallSeconds);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

  const double simulated = prepared.scenario.stopTime - prepared.scenario.startTime;
  const double median = Median(walls);
  fmt::print("scenario {}\n", prepared.scenario.title);
  fmt::print("logging {}\n", options.csv ? "csv" : "off");
  fmt::print("simulated_s {}\n", simulated);
  fmt::print("runs {}\n", options.runs);
  fmt::print("wall_median_s {:.6f}\n", median);
  fmt::print("wall_min_s {:.6f}\n", *std::min_element(walls.begin(), walls.end()));
  fmt::print("wall_max_s {:.6f}\n", *std::max_element(walls.begin(), walls.end()));
  fmt::print("real_time_factor {:.0f}\n", simulated / median);
  fmt::print("major_steps {}\n", statistics.majorSteps);
  fmt::print("derivative_evaluations {}\n", statistics.derivativeEvaluations);
  fmt::print("zero_crossing_events {}\n", statistics.zeroCrossingEvents);
  fmt::print("time_events {}\n", statistics.timeEvents);
  fmt::print("solver_resets {}\n", statistics.solverResets);
  fmt::print("peak_rss_kib {}\n", usage.ru_maxrss);  // kilobytes on Linux
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "scenario_run: %s\n", error.what());
    return 1;
  }
}
