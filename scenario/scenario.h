// Scenario files: which block to run, how long, with which solver, parameters, inputs and outputs.
//
// A scenario is read in two steps: the block first (its description file names
// everything else), then the rest against that description. Command-line
// options are applied to the parsed document before either step, so they
// override any value of the file and are checked the same way.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/block_description.h"
#include "scenario/command_line_overrides.h"
#include "scenario/parameters.h"
#include "scenario/sources.h"
#include "sim/engine.h"

namespace scenario {

struct ScenarioFile {
  std::filesystem::path path;  // as the user named it, for messages
  toml::table root;
  // The dotted keys set from the command line (by SetValue), each covering the
  // keys below it (a merged table records the keys it set, not itself): a path
  // under one of them is the user's own choice, one written in the file is the
  // scenario's and stays inside its folder.
  std::set<std::string, std::less<>> commandLineKeys;
};

// Parses the file, which must be a regular file; a syntax error is a
// ScenarioError naming file and line.
ScenarioFile ReadScenarioFile(const std::filesystem::path& path);

// Sets the value under a dotted key ("solver.rel_tol"), creating tables on the
// way, and records the key as given on the command line. A table merges key by
// key (recursively) into a table already there, as the dotted keys of its
// values would: solver = { method = "ode23" } keeps the file's other solver
// keys. Two tables take the place of the file's whole instead: a parameter's
// (one array) and an input source's that names another `type`.
void SetValue(ScenarioFile& file, std::string_view dottedKey, const toml::node& value);
// "key=value": the value is read as a TOML value (1e-4, true, "text",
// { class = "int32", value = [3] }), or taken as a string when it is none.
void ApplyAssignment(ScenarioFile& file, std::string_view assignment);
// The assignments in order, then the options.
void ApplyOverrides(ScenarioFile& file, const CommandLineOverrides& overrides);

// The `block` key: the name of a block, or the path of a module.
struct BlockReference {
  bool isPath = false;
  std::string name;              // a block name, to be looked up in the trusted block path; empty for a path
  std::filesystem::path path;    // a module path, absolute; empty for a name
  bool fromCommandLine = false;  // the command line gave it
};

// Reads the `block` key. Text with a folder part or ending in the module
// suffix is a module path, anything else a block name. Loading a module runs
// its code, so a module path written in the scenario file resolves against the
// scenario's folder and must lead (links followed) inside one of
// `trustedFolders`, the folders the user allowed with --block-path; a path
// the command line gave resolves against the working directory and may lie
// anywhere. A ScenarioError says how to allow a path that is refused.
BlockReference ReadBlockReference(const ScenarioFile& file, std::span<const std::filesystem::path> trustedFolders);

// Where the outputs go. A path written in the scenario file is resolved
// against the scenario's folder and must stay inside it (no absolute path, no
// ".." or link leading out); a path from the command line, and the default
// SCENARIO_STEM.csv, are taken as given, from the working directory.
struct OutputSettings {
  std::filesystem::path csv;
  std::optional<std::filesystem::path> plot;  // .png or .svg
  bool inputs = true;                         // the values the block read, as columns after the outputs
  bool states = false;
  // 0: a row at every major step; else rows on start + k * interval and at the stop time.
  double interval = 0.0;
  // The signals the rows hold (outputs and states by name), in the log's
  // order; nullopt: every output, and every state with `states`.
  std::optional<std::vector<std::string>> signals;
};

// How `plantsim serve` exchanges with a controller: the [rig] table. Other
// front ends read it only for the rate of the network inputs.
struct RigSettings {
  double sampleTime = 0.01;  // a measurement datagram out, and commands taking effect, at each k * sampleTime
  double watchdog = 0.5;     // s of rig time without an accepted command before the safe values take over
};

// The default of solver.max_major_steps.
inline constexpr std::int64_t kDefaultMaxMajorSteps = 100'000'000;

// A scenario checked so that its run can finish: every step, period, pulse
// width, sample time and table spacing resolvable at the run's time scale, and
// every train of source edges exactly countable over the run.
struct Scenario {
  std::filesystem::path file;
  std::string title;
  double startTime = 0.0;
  double stopTime = 10.0;
  sim::SolverSettings solver;
  std::int64_t maxMajorSteps = kDefaultMaxMajorSteps;  // solver.max_major_steps
  std::vector<ParameterValue> parameters;              // in the description's order; unset ones at their defaults
  std::vector<SourceSettings> inputs;                  // one per input port of the description; unset ones constant 0
  OutputSettings output;
  RigSettings rig;
  std::vector<std::filesystem::path> tables;  // the table files its sources read
  // One line each, for standard error: settings passed on that a user rarely
  // means (a NaN parameter), already escaped.
  std::vector<std::string> warnings;
};

// Everything but the block, checked against the block's description.
Scenario ParseScenario(const ScenarioFile& file, const BlockDescription& description);

}  // namespace scenario
