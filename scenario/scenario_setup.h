// A scenario made ready to simulate: read, overridden, its block loaded, its
// settings checked. What the command, a sweep and the front ends share, so a
// scenario means the same wherever it runs.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "scenario/block_loading.h"
#include "scenario/scenario.h"
#include "sim/block_layout.h"
#include "sim/engine.h"

namespace scenario {

struct PreparedScenario {
  ScenarioFile file;
  LoadedBlock block;  // its description is always there
  Scenario scenario;

  const BlockDescription& description() const { return *block.description; }
};

// Reads the scenario file, applies `assignments` (each "key=value", as
// --set gives them) in order, loads its block (by name from the trusted
// folders, `blockPath` first) and parses the rest against the block's
// description. Throws ScenarioError naming file and key for every fault.
PreparedScenario PrepareScenario(const std::filesystem::path& path, std::span<const std::string> assignments,
                                 std::span<const std::filesystem::path> blockPath);

// The same for a file already read (and overridden by the caller).
PreparedScenario PrepareScenario(ScenarioFile file, std::span<const std::filesystem::path> blockPath);

// The engine's options of the scenario: times, solver, states logged, work limit.
sim::SimulationOptions OptionsOf(const Scenario& scenario);

// Throws std::runtime_error naming the description file where its counts of
// parameters, ports, port elements or states differ from what the block registered.
void CheckAgainstDescription(const BlockDescription& description, const sim::BlockLayout& layout);

// The block, its parameters built as arrays and, once it has registered and
// its registration matches the description, the scenario's input sources;
// `registered` is then called with the layout (empty: not called).
// `prepared` must outlive the setup's registration.
sim::BlockSetup SetupOf(const PreparedScenario& prepared, std::function<void(const sim::BlockLayout&)> registered = {});

}  // namespace scenario
