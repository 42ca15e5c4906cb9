// The plantsim command: `plantsim run SCENARIO.toml`, `plantsim sweep SWEEP.toml`,
// `plantsim linearize SCENARIO.toml`, `plantsim serve SCENARIO.toml`, `plantsim view RUN.csv` and
// `plantsim info BLOCK`.
//
// Exit status: 0 on success; 2 for a malformed scenario or command line, or a
// run refused before it starts (one line naming file, line and key); 1 when the
// block refuses (its own text, unchanged) or the run or its output fails; 3
// when a sweep wrote its summary but some of its cases failed; 130 or 143 when
// an interrupt or termination request stopped the run.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "cli/linearize_command.h"
#include "cli/run.h"
#include "cli/serve_command.h"
#include "cli/signals.h"
#include "cli/sweep_processes.h"
#include "cli/sweep_runner.h"
#include "cli/view_command.h"
#include "plantsim/version.h"
#include "scenario/block_info.h"
#include "scenario/message_text.h"
#include "scenario/scenario_error.h"
#include "scenario/source_kinds.h"
#include "sim/engine.h"
#include "sim/solver_table.h"

namespace {

// Returned for failures of the work itself, from Main's handlers and from main's last resort.
// Callers see these three numbers as the process's exit status, so changing one changes the
// command's interface.
constexpr int kFailed = 1;
constexpr int kMalformed = 2;
constexpr int kCasesFailed = 3;

// Every line the command prints about a failure: escaped, so that no text
// from a scenario or the command line can break it or drive the terminal.
// Under MPI only rank 0 speaks: it reports what every process did.
bool g_quiet = false;

// Goes to standard error, so that results on standard output (`-o -` writes the CSV there) stay
// free of messages. The message is an argument and not the format string, so braces in it print as
// they are.
void Say(std::string_view message) {
  if (!g_quiet) fmt::print(stderr, "plantsim: {}\n", scenario::SafeLine(message));
}

// Every solver the engine offers, each with its help line.
std::string SolverHelp() {
  // Built from the engine's own table, so a solver added there shows up in the help of `run` and
  // `sweep` without a change here.
  std::string help;
  for (const sim::SolverInfo& solver : sim::Solvers()) {
    // The text is empty only before the first solver, so the separator falls between entries: "a
    // (x), b (y)".
    if (!help.empty()) help += ", ";
    help += fmt::format("{} ({})", solver.name, solver.help);
  }
  return help;
}

// Every kind of input source a scenario can name, each with its help line.
std::string SourceKindHelp() {
  // Names are padded to nine columns to line the help texts up; a longer name is not cut, it
  // pushes its own text to the right.
  std::string help = "Input sources (inputs.PORT.type in a scenario):";
  for (const scenario::SourceKind& kind : scenario::SourceKinds())
    help += fmt::format("\n  {:<9} {}", kind.name, kind.help);
  return help;
}

// A count of at least 1. CLI11's own range check prints the whole range of a
// double; this names what is expected.
const CLI::Validator kCount(
    [](std::string& text) -> std::string {
      // Parsed here just to judge the text. The value is dropped, and CLI11 converts the text
      // itself into the option's own type.
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      // An empty result tells CLI11 the text is fine. The whole text must be used up: "12x" stops
      // at the x and is refused, as are "" and "+5" (from_chars takes no plus sign), "0", "-3",
      // and a number too large for 64 bits.
      if (error == std::errc() && end == text.data() + text.size() && value >= 1) return {};
      return fmt::format("expected a whole number of at least 1, not '{}'", text);
    },
    "N");

// An option given with an empty value is a mistake, not the default.
const CLI::Validator kGiven([](std::string& text) -> std::string { return text.empty() ? "an empty value" : ""; },
                            "");

// Follows the error's own line with the place of the partial CSV. It prints nothing when no
// partial file was recorded, as for `info`, `linearize` and `sweep`, which are never handed a
// RunRemains.
void SayWhatRemains(const cli::RunRemains& remains) {
  if (remains.partialCsv) Say(fmt::format("the rows simulated so far are in '{}'", remains.partialCsv->string()));
}

// Works in three stages: bind every option to a local request, parse, then run the chosen
// subcommand and turn its result or exception into an exit status. The locals must outlive
// app.parse, because CLI11 keeps references to them and writes through them during the parse.
int Main(int argc, char** argv) {
  CLI::App app{"plantsim: simulate a plant-model block from a scenario file"};
  // Exactly one subcommand, so a single one of the `if (*...)` tests further down holds, and a
  // bare `plantsim` is a parse error.
  app.require_subcommand(1);
  // Options start with '-' on every platform: on Windows, a path such as
  // /data/run.toml stays a path instead of the option /d (the subcommands inherit this).
  app.allow_windows_style_options(false);
  // CLI11 delivers the version by throwing out of parse with exit code 0, so it takes the same
  // path as --help below.
  app.set_version_flag("--version", std::string("plantsim ") + plantsim::kVersion);

  cli::RunRequest request;
  CLI::App* run = app.add_subcommand("run", "simulate a scenario, write its CSV (and plot)");
  run->footer(SourceKindHelp());
  run->add_option("scenario", request.scenario, "scenario file (TOML)")->required();
  // An option bound to a vector would by default go on taking the words after it: `--set a=1
  // run.toml` would swallow the scenario. With extra arguments off, each --set takes one value and
  // is repeated for more.
  run->add_option("--set", request.overrides.assignments,
                  "override a scenario value: KEY=VALUE, KEY dotted (solver.rel_tol)")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  run->add_option("--stop-time", request.overrides.stopTime, "stop time, s")->check(kGiven);
  run->add_option("--solver", request.overrides.solver, SolverHelp());
  run->add_option("-o,--output", request.csv, "CSV file to write (- for standard output)")->check(kGiven);
  run->add_option("--plot", request.plot, "plot to write (.png or .svg)")->check(kGiven);
  run->add_flag("--no-inputs", request.noInputs, "leave the input columns out of the log");
  run->add_flag("--states", request.states, "log the block's continuous states too");
  run->add_option("--interval", request.interval, "log rows every DT s from the start time, and at the stop time")
      ->type_name("DT");
  run->add_flag("--stats", request.stats, "print the engine's statistics, wall time and real-time factor");
  run->add_option("--max-steps", request.overrides.maxSteps,
                  "largest number of major steps a run may take (solver.max_major_steps)")
      ->check(kCount);
  // One list serves every subcommand's --block-path. Since one subcommand is parsed per call,
  // their values cannot mix; the list is copied into the requests after the parse.
  std::vector<std::filesystem::path> blockPath;
  const char* const blockPathHelp = "a folder of trusted block modules: searched first for a block by name, and "
                                    "where a scenario's module path may point";
  run->add_option("--block-path", blockPath, blockPathHelp)->type_name("DIR")->allow_extra_args(false);

  std::string block;
  CLI::App* info = app.add_subcommand("info", "show what a block registers");
  info->add_option("block", block, "block name or module path")->required();
  info->add_option("--block-path", blockPath, blockPathHelp)->type_name("DIR")->allow_extra_args(false);
  bool infoJson = false;
  info->add_flag("--json", infoJson, "print it as one JSON object");

  cli::SweepRequest sweepRequest;
  CLI::App* sweep = app.add_subcommand("sweep", "simulate every case of a sweep, write one summary row per case");
  sweep->add_option("sweep", sweepRequest.sweep, "sweep file (TOML)")->required();
  sweep->add_option("--set", sweepRequest.overrides.assignments, "override a value of the base scenario: KEY=VALUE")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  sweep->add_option("--stop-time", sweepRequest.overrides.stopTime, "stop time of every case, s")->check(kGiven);
  sweep->add_option("--solver", sweepRequest.overrides.solver, SolverHelp());
  sweep->add_option("--max-steps", sweepRequest.overrides.maxSteps, "largest number of major steps a case may take")
      ->check(kCount);
  // Optional here, so that an option left out can be told from one given: the request's own
  // default is overwritten below only when there is a value.
  std::optional<std::string> summary;
  sweep->add_option("-o,--output", summary, "summary CSV to write")->check(kGiven);
  std::optional<std::string> saveRuns;
  sweep->add_option("--save-runs", saveRuns, "also write each case's CSV into this folder")
      ->type_name("DIR")
      ->check(kGiven);
  std::optional<int> jobs;
  sweep->add_option("-j,--jobs", jobs, "threads per process (default: every core)")->check(kCount);
  sweep->add_flag(
      "--ensemble", sweepRequest.ensemble,
      "also write the statistics over the cases on a time grid beside the summary (SUMMARY-STEM.ensemble.csv)");
  std::optional<std::string> sweepPlot;
  sweep->add_option("--plot", sweepPlot, "plot to write (.png or .svg): each output's band and median over the cases")
      ->check(kGiven);
  sweep->add_flag("--resume", sweepRequest.resume,
                  "continue an unfinished sweep from its journal beside the summary, running only the cases it lacks");
  sweep->add_option("--block-path", blockPath, blockPathHelp)->type_name("DIR")->allow_extra_args(false);

  cli::LinearizeRequest linearizeRequest;
  CLI::App* linearize =
      app.add_subcommand("linearize", "linearize the block at an operating point of a scenario: A, B, C, D");
  linearize->add_option("scenario", linearizeRequest.scenario, "scenario file (TOML)")->required();
  linearize->add_option("--set", linearizeRequest.overrides.assignments, "override a scenario value: KEY=VALUE")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  linearize->add_option("--at", linearizeRequest.at, "the point the scenario reaches at time T, s (default: its start)")
      ->type_name("T")
      ->check(kGiven);
  linearize->add_option("--state", linearizeRequest.states, "a state of the point in place of the simulated one")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  linearize->add_option("--input", linearizeRequest.inputs, "an input of the point in place of the simulated one")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  linearize->add_option("--max-steps", linearizeRequest.overrides.maxSteps,
                        "largest number of major steps the run to --at may take (solver.max_major_steps)")
      ->check(kCount);
  linearize->add_flag("--outer-slope", linearizeRequest.outerSlope,
                      "take every dead zone the point lies inside on its outer slope (a design model for dead-zone "
                      "friction)");
  linearize->add_flag("--json", linearizeRequest.json, "print the model as one JSON object, at full precision");
  linearize->add_option("--block-path", blockPath, blockPathHelp)->type_name("DIR")->allow_extra_args(false);

  cli::ServeRequest serveRequest;
  CLI::App* serve = app.add_subcommand("serve", "run a scenario as a rig: in real time or in lockstep with a "
                                                "controller over UDP (docs/rig.md)");
  serve->add_option("scenario", serveRequest.scenario, "scenario file (TOML)")->required();
  serve->add_option("--set", serveRequest.overrides.assignments, "override a scenario value: KEY=VALUE")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  serve->add_option("--stop-time", serveRequest.overrides.stopTime, "stop time, s")->check(kGiven);
  // capture_default_str reads the field at this moment, so the help shows the default that
  // ServeRequest sets.
  serve->add_option("--udp", serveRequest.udp, "address and port of the datagrams, loopback unless --allow-remote")
      ->type_name("ADDR:PORT")
      ->capture_default_str();
  serve->add_option("--http", serveRequest.http, "also serve the live view's page here, loopback unless --allow-remote")
      ->type_name("ADDR:PORT")
      ->check(kGiven);
  serve->add_flag("--allow-remote", serveRequest.allowRemote, "allow --udp and --http addresses that are not loopback");
  serve->add_flag("--allow-other-senders", serveRequest.allowOtherSenders,
                  "take commands from any address, not only from the first controller's");
  // The option is kept so that --lockstep can exclude it: lockstep waits for the controller's
  // answers and has no use for a pace against the wall clock. Giving both is a parse error.
  CLI::Option* speed =
      serve->add_option("--speed", serveRequest.speed, "real time: rig seconds per wall second")->capture_default_str();
  serve->add_flag("--lockstep", serveRequest.lockstep, "wait at each hit for the controller's answer")->excludes(speed);
  serve->add_option("-o,--output", serveRequest.csv, "CSV file of the run's log")->check(kGiven);
  serve->add_flag("--states", serveRequest.states, "log the block's continuous states too");
  serve->add_option("--block-path", blockPath, blockPathHelp)->type_name("DIR")->allow_extra_args(false);

  cli::ViewRequest viewRequest;
  CLI::App* view = app.add_subcommand("view", "the live view's page on a finished run's log: play, pause, time slider");
  view->add_option("csv", viewRequest.csv, "the run's CSV (plantsim run or serve -o)")->required();
  view->add_option("--block", viewRequest.block, "the block that made it (its columns and drawing)")->required();
  view->add_option("--http", viewRequest.http, "address of the page, loopback unless --allow-remote")
      ->type_name("ADDR:PORT")
      ->capture_default_str();
  view->add_flag("--allow-remote", viewRequest.allowRemote, "allow an --http address that is not loopback");
  view->add_option("--block-path", blockPath, blockPathHelp)->type_name("DIR")->allow_extra_args(false);

  try {
    // The bound variables get their values here; anything copied from them earlier would still
    // hold the defaults.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version arrive as exceptions with exit code 0, and app.exit prints their text.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    // Real mistakes skip app.exit: its own codes would replace the documented status 2, and its
    // output would not pass through Say's escaping, though the message may quote the command line.
    Say(fmt::format("{} (plantsim --help shows the usage)", error.what()));
    return kMalformed;
  }
  // Every request gets the list, whichever subcommand was chosen; the unused ones are never read.
  request.blockPath = blockPath;
  if (summary) sweepRequest.summary = *summary;
  if (saveRuns) sweepRequest.saveRuns = *saveRuns;
  if (sweepPlot) sweepRequest.plot = *sweepPlot;
  sweepRequest.jobs = jobs;
  sweepRequest.blockPath = blockPath;
  linearizeRequest.blockPath = blockPath;
  serveRequest.blockPath = blockPath;
  viewRequest.blockPath = blockPath;

  // Declared outside the try, as is `remains`, so that the handlers can still ask whether an
  // interrupt came and which rows were saved after the failed command has unwound.
  cli::InterruptWatch interrupts;
  cli::RunRemains remains;
  // Ends an interrupted run with one line, the reason and, if there is one, the partial CSV, and
  // returns the status that belongs to the request that came (130 or 143).
  const auto interrupted = [&](std::string_view what) {
    Say(remains.partialCsv
            ? fmt::format("{}; the rows simulated so far are in '{}'", what, remains.partialCsv->string())
            : std::string(what));
    return interrupts.exitStatus();
  };
  try {
    if (*run) cli::RunScenario(request, std::cout, interrupts.flag(), remains);
    // Picks one of two printers with the same parameters. This is the one command that is not
    // given the interrupt flag.
    if (*info) (infoJson ? scenario::PrintBlockInfoJson : scenario::PrintBlockInfo)(std::cout, block, blockPath);
    if (*linearize) cli::LinearizeScenario(linearizeRequest, std::cout, interrupts.flag());
    if (*serve) cli::ServeScenario(serveRequest, std::cout, interrupts.flag(), remains);
    // Returns before the interrupt check below, which would otherwise turn the usual way of
    // closing a view into status 130.
    if (*view) {
      cli::ViewRun(viewRequest, interrupts.flag());
      return 0;  // Ctrl-C is how a view ends
    }
    if (*sweep) {
      cli::SweepProcesses processes;
      // A global, so it still holds in the handlers below, where `processes` is already destroyed:
      // a failure on another rank gives its status without a line through Say.
      g_quiet = processes.rank() != 0;
      const cli::SweepOutcome outcome = cli::RunSweep(sweepRequest, processes, interrupts.flag());
      // Process 0 alone reports the sweep and sets the job's exit status (mpirun
      // ends with it): another process ending first with a failure's status
      // would have mpirun stop process 0 before it says what failed.
      if (processes.rank() != 0) return 0;
      if (!outcome.completed) return kFailed;  // process 0 says why
      // An interrupt outranks failed cases. With 3 of 100 failed and no interrupt, the line is
      // printed and the status is 3; with one, control falls through to the check below and its
      // status is returned.
      if (outcome.failed > 0 && !interrupts.requested()) {
        Say(fmt::format("{} of {} cases failed; every case has its row in '{}'", outcome.failed, outcome.cases,
                        outcome.summary.string()));
        return kCasesFailed;
      }
    }
    // Buffered results go out before the next line can say that the outputs were written.
    std::cout.flush();
    // Catches a request that came too late to stop the command: the work is done, yet the status
    // still tells the caller about the interrupt.
    if (interrupts.requested()) return interrupted("interrupted after the outputs were written");
    return 0;
  } catch (const sim::Interrupted& stop) {
    // Stands ahead of the catch-all so that the exception's own account of where it stopped is
    // shown, not the general wording used there.
    return interrupted(stop.what());
  } catch (const cli::SweepInterrupted& stop) {
    return interrupted(stop.what());
  } catch (...) {
    // With an interrupt pending, whatever else was thrown is reported as the interrupt, and the
    // exception's own text is not printed.
    if (interrupts.requested()) return interrupted("interrupted; no output was replaced");
    try {
      // Rethrown to sort it by type. Handlers are tried from the top, so a derived type must stand
      // above its base, with std::exception last. Something that is not a std::exception matches
      // none and leaves Main for main's handler.
      throw;
    } catch (const scenario::ScenarioError& error) {
      Say(error.what());
      return kMalformed;
    } catch (const sim::WorkLimitError& error) {
      // Adds the two ways to raise the limit, since the error's text comes from the engine and not
      // from the command line.
      Say(fmt::format("{}; to allow more, pass --max-steps N or set solver.max_major_steps", error.what()));
      SayWhatRemains(remains);
      // The same error can come before the start or during the run: a run refused up front counts
      // as malformed (2), one stopped on the way as failed (1).
      return error.atRunTime() ? kFailed : kMalformed;
    } catch (const sim::BlockError& error) {
      fmt::print(stderr, "{}\n", error.what());  // the block's own text, as the block set it
      SayWhatRemains(remains);
      return kFailed;
    } catch (const sim::SimulationError& error) {
      Say(fmt::format("simulation failed: {}", error.what()));
      SayWhatRemains(remains);
      return kFailed;
    } catch (const std::bad_alloc&) {
      // Must precede std::exception, its base, or the user would read the library's bare what()
      // text.
      Say("out of memory");
      SayWhatRemains(remains);
      return kFailed;
    } catch (const std::exception& error) {
      Say(error.what());
      SayWhatRemains(remains);
      return kFailed;
    }
  }
}

}  // namespace

// The last resort, for what Main lets through: an exception while the options are being set up,
// one thrown inside its handlers (Say allocates, which can fail again when memory is out), or one
// not derived from std::exception.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (...) {
    // A fixed text through the C library, with no formatting or string building that could throw
    // again here.
    std::fputs("plantsim: unexpected failure\n", stderr);
    return kFailed;
  }
}
