// The plantsim command: `plantsim run SCENARIO.toml` and `plantsim info BLOCK`.
//
// Exit status: 0 on success; 2 for a malformed scenario or command line (one
// line naming file, line and key); 1 when the block refuses (its own text,
// unchanged) or the run or its output fails.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>

#include "cli/info.h"
#include "cli/run.h"
#include "cli/scenario_error.h"
#include "sim/engine.h"

namespace {

constexpr int kFailed = 1;
constexpr int kMalformed = 2;

int Main(int argc, char** argv) {
  CLI::App app{"plantsim: simulate a plant-model block from a scenario file"};
  app.require_subcommand(1);

  cli::RunRequest request;
  CLI::App* run = app.add_subcommand("run", "simulate a scenario, write its CSV (and plot)");
  run->add_option("scenario", request.scenario, "scenario file (TOML)")->required();
  run->add_option("--set", request.assignments, "override a scenario value: KEY=VALUE, KEY dotted (solver.rel_tol)")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  std::optional<double> stopTime;
  run->add_option("--stop-time", stopTime, "stop time, s");
  run->add_option("--solver", request.solver, "ode45, ode23, bdf, ode1 or ode4");
  run->add_option("-o,--output", request.csv, "CSV file to write");
  run->add_option("--plot", request.plot, "plot to write (.png or .svg)");
  run->add_flag("--states", request.states, "log the block's continuous states too");
  run->add_flag("--stats", request.stats, "print the engine's statistics, wall time and real-time factor");

  std::string block;
  CLI::App* info = app.add_subcommand("info", "show what a block registers");
  info->add_option("block", block, "block name or module path")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? 0 : kMalformed;
  }
  request.stopTime = stopTime;

  try {
    if (*run) cli::RunScenario(request, std::cout);
    if (*info) cli::PrintBlockInfo(std::cout, block);
    std::cout.flush();
    return 0;
  } catch (const cli::ScenarioError& error) {
    fmt::print(stderr, "plantsim: {}\n", error.what());
    return kMalformed;
  } catch (const sim::BlockError& error) {
    fmt::print(stderr, "{}\n", error.what());  // the block's own text, as the block set it
    return kFailed;
  } catch (const sim::SimulationError& error) {
    fmt::print(stderr, "plantsim: simulation failed: {}\n", error.what());
    return kFailed;
  } catch (const std::bad_alloc&) {
    fmt::print(stderr, "plantsim: out of memory\n");
    return kFailed;
  } catch (const std::exception& error) {
    fmt::print(stderr, "plantsim: {}\n", error.what());
    return kFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (...) {
    std::fputs("plantsim: unexpected failure\n", stderr);
    return kFailed;
  }
}
