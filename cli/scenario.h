// Scenario files: which block to run, how long, with which solver, parameters, inputs and outputs.
//
// A scenario is read in two steps: the block first (its description file names
// everything else), then the rest against that description. Command-line
// options are applied to the parsed document before either step, so they
// override any value of the file and are checked the same way.
#pragma once

#include <toml++/toml.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/block_description.h"
#include "cli/parameters.h"
#include "cli/sources.h"
#include "sim/engine.h"

namespace cli {

struct ScenarioFile {
  std::filesystem::path path;  // as the user named it, for messages
  toml::table root;
};

// Parses the file; a syntax error is a ScenarioError naming file and line.
ScenarioFile ReadScenarioFile(const std::filesystem::path& path);

// Sets the value under a dotted key ("solver.rel_tol"), creating tables on the way.
void SetValue(ScenarioFile& file, std::string_view dottedKey, const toml::node& value);
// "key=value": the value is read as a TOML value (1e-4, true, "text",
// { class = "int32", value = [3] }), or taken as a string when it is none.
void ApplyAssignment(ScenarioFile& file, std::string_view assignment);

// The `block` key: a block name, or a module path resolved against the scenario's folder.
std::string ReadBlockReference(const ScenarioFile& file);

struct OutputSettings {
  std::filesystem::path csv;                  // relative paths: from the working directory
  std::optional<std::filesystem::path> plot;  // .png or .svg
  bool states = false;
};

struct Scenario {
  std::filesystem::path file;
  std::string title;
  double startTime = 0.0;
  double stopTime = 10.0;
  sim::SolverSettings solver;
  std::vector<ParameterValue> parameters;  // in the description's order; unset ones at their defaults
  std::vector<SourceSettings> inputs;     // one per input port of the description; unset ones constant 0
  OutputSettings output;
};

// Everything but the block, checked against the block's description.
Scenario ParseScenario(const ScenarioFile& file, const BlockDescription& description);

}  // namespace cli
