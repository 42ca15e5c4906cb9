// A scenario made ready to simulate, shared by every way of running one.
#include "scenario/scenario_setup.h"

#include <fmt/format.h>

#include <stdexcept>

#include "scenario/message_text.h"
#include "scenario/run_layout.h"
#include "scenario/toml_reader.h"

namespace scenario {

namespace {

// Takes a scenario from its file to what the engine needs, in a fixed order. Overrides go into the
// parsed document, the block is loaded, and only then are the remaining settings parsed, because
// ParseScenario checks them against the block's description. OptionsOf and SetupOf turn the result
// into the engine's options and setup. Comparing the description with what the block really
// registers has to wait until the block has registered, so it happens in a callback that the setup
// carries.
LoadedBlock LoadScenarioBlock(const ScenarioFile& file, std::span<const std::filesystem::path> blockPath) {
  const BlockReference reference = ReadBlockReference(file, blockPath);
  TableReader root(file.path, file.root, "");
  LoadedBlock block;
  try {
    block = LoadBlock(reference, blockPath);
  } catch (const ScenarioError&) {
    // ScenarioError derives from std::runtime_error, so without this handler the next one would
    // catch it and put a second file and key in front of a finished message.
    throw;
  } catch (const std::runtime_error& error) {
    root.Fail("block", error.what());
  }
  // PrepareScenario dereferences the description without a test, and so does
  // PreparedScenario::description(); this check is what allows both.
  if (!block.description) {
    root.Fail("block", fmt::format("no description file '{}' beside the module",
                                   Shown(DescriptionPathFor(block.library->path()).string())));
  }
  return block;
}

}  // namespace

void CheckAgainstDescription(const BlockDescription& description, const sim::BlockLayout& layout) {
  const auto mismatch = [&](std::string_view what, std::size_t listed, std::size_t registered) {
    if (listed == registered) return;
    throw std::runtime_error(
        fmt::format("{} lists {} {}, but the block registers {}", description.file.string(), listed, what, registered));
  };
  mismatch("parameters", description.parameters.size(), static_cast<std::size_t>(layout.parameters));
  mismatch("input ports", description.inputs.size(), layout.inputs.size());
  mismatch("output ports", description.outputs.size(), layout.outputs.size());
  mismatch("continuous states", description.states.size(), static_cast<std::size_t>(layout.continuousStates));
  // Indexes the registered ports by the description's items, which stays in range only because the
  // port counts were compared first and a difference has already thrown.
  const auto widths = [&](const std::vector<NamedItem>& items, const auto& ports, std::string_view kind) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      mismatch(fmt::format("elements of {} '{}'", kind, items[i].name), static_cast<std::size_t>(items[i].width),
               static_cast<std::size_t>(ports[i].width));
    }
  };
  widths(description.inputs, layout.inputs, "input");
  widths(description.outputs, layout.outputs, "output");
}

PreparedScenario PrepareScenario(const std::filesystem::path& path, std::span<const std::string> assignments,
                                 std::span<const std::filesystem::path> blockPath) {
  ScenarioFile file = ReadScenarioFile(path);
  for (const std::string& assignment : assignments) ApplyAssignment(file, assignment);
  return PrepareScenario(std::move(file), blockPath);
}

PreparedScenario PrepareScenario(ScenarioFile file, std::span<const std::filesystem::path> blockPath) {
  LoadedBlock block = LoadScenarioBlock(file, blockPath);
  // Parsing comes before the moves below, which would leave it an emptied document and block.
  Scenario scenario = ParseScenario(file, *block.description);
  return PreparedScenario{std::move(file), std::move(block), std::move(scenario)};
}

sim::SimulationOptions OptionsOf(const Scenario& scenario) {
  sim::SimulationOptions options;
  options.startTime = scenario.startTime;
  options.stopTime = scenario.stopTime;
  options.solver = scenario.solver;
  options.recordInputs = scenario.output.inputs;
  options.recordStates = scenario.output.states;
  options.outputInterval = scenario.output.interval;
  options.maxMajorSteps = scenario.maxMajorSteps;
  return options;
}

sim::BlockSetup SetupOf(const PreparedScenario& prepared, std::function<void(const sim::BlockLayout&)> registered) {
  sim::BlockSetup setup;
  setup.library = prepared.block.library;
  for (const ParameterValue& parameter : prepared.scenario.parameters) {
    setup.parameters.push_back(BuildParameterArray(parameter));
  }
  setup.registered = [&prepared, registered = std::move(registered)](
                         const sim::BlockLayout& layout, std::vector<std::unique_ptr<sim::Source>>& inputs) {
    // The check must come before MakeInputs: the scenario has one source per described port, and
    // these fit the registered ports only once both sides agree.
    CheckAgainstDescription(prepared.description(), layout);
    inputs = MakeInputs(prepared.scenario, layout);
    // Calling an empty std::function would throw std::bad_function_call, and the default argument
    // is empty.
    if (registered) registered(layout);
  };
  return setup;
}

}  // namespace scenario
