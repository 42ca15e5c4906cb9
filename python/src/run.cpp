// plantsim.run(scenario, **overrides): a scenario file simulated from start to stop, its log as arrays.
#include <pybind11/stl/filesystem.h>

#include <optional>

#include "python/src/bindings.h"
#include "python/src/interrupts.h"
#include "python/src/run_result.h"
#include "python/src/scenario_values.h"
#include "python/src/warnings.h"
#include "sim/row_log.h"

namespace py = pybind11;

namespace python_api {

namespace {

RunResult Run(const std::filesystem::path& scenario, py::handle blockPath, const py::kwargs& overrides) {
  const cli::PreparedScenario prepared = PrepareScenarioFile(scenario, OverridesOf(overrides), FoldersOf(blockPath));
  WarnAbout(prepared.scenario);
  sim::SimulationOptions options = cli::OptionsOf(prepared.scenario);
  options.recordStates = true;
  InterruptCheck interrupts;
  interrupts.Attach(options);
  sim::RowLog log;
  std::optional<sim::BlockLayout> layout;
  const sim::Statistics statistics = interrupts.Guard([&] {
    return sim::Simulate(cli::SetupOf(prepared, [&](const sim::BlockLayout& registered) { layout = registered; }),
                         options, log);
  });
  SignalNames outputs = OutputElements(prepared.description(), *layout);
  SignalNames states = States(prepared.description(), *layout);
  const std::size_t columns = 1 + outputs.names.size() + states.names.size();
  return RunResult(LogArray(log, columns), std::move(outputs), std::move(states), statistics);
}

}  // namespace

void BindRun(py::module_& module) {
  module.def("run", &Run, py::arg("scenario"), py::kw_only(), py::arg("block_path") = py::tuple(),
             R"(Simulates a scenario file from its start to its stop time and returns its Result.

Keyword arguments override the file's values by their dotted keys, as the
command's --set does: run("x.toml", stop_time=5, **{"parameters.phi_e_init": -30}).
Values are Python numbers, booleans, strings, lists, dicts (tables) or NumPy
arrays (a parameter of the array's class and size; a NumPy scalar is the
Python number it holds). The states are always
logged; the scenario's output files are not written. `block_path` names
trusted folders of block modules, searched first.)");
}

}  // namespace python_api
