// plantsim.run(scenario, **overrides): a scenario file simulated from start to stop, its log as arrays.
#include <exception>
#include <memory>

#include "python/src/arguments.h"
#include "python/src/bindings.h"
#include "python/src/errors.h"
#include "python/src/scenario_values.h"
#include "python/src/stepped_simulation.h"

namespace py = pybind11;

namespace python_api {

namespace {

// The simulation is built outside the try block: a scenario, override or folder that fails while
// being prepared raises its error without a `result`, since no run exists yet to take rows from.
RunResult Run(py::handle scenario, py::handle blockPath, const py::kwargs& overrides) {
  SteppedSimulation simulation(std::make_shared<const scenario::PreparedScenario>(
      PrepareScenarioFile(PathOf(scenario, "scenario"), OverridesOf(overrides), FoldersOf(blockPath))));
  // RaiseWithAttribute does not return, so the function needs no value after the catch. It also
  // attaches the rows to an exception that is already a Python one, such as a signal handler's.
  try {
    return simulation.Finish();
  } catch (...) {
    // What was simulated before the failure or the interrupt stays with the exception.
    RaiseWithAttribute(std::current_exception(), "result", py::cast(simulation.Result()));
  }
}

}  // namespace

// Dotted keys are not valid Python identifiers, so callers pass them through ** and they arrive in
// the kwargs. `scenario` and `block_path` are bound as arguments and never reach the overrides.
void BindRun(py::module_& module) {
  module.def("run", &Run, py::arg("scenario"), py::kw_only(), py::arg("block_path") = py::tuple(),
             R"(Simulates a scenario file from its start to its stop time and returns its Result.

Keyword arguments override the file's values by their dotted keys, as the
command's --set does: run("x.toml", stop_time=5, **{"parameters.phi_e_init": -30}).
Values are Python numbers, booleans, strings, lists, dicts (tables) or NumPy
arrays (a parameter of the array's class and size; a NumPy scalar is the
Python number it holds). The inputs and the states are always logged unless
output.signals chooses the signals; output.interval logs rows on a grid.
The scenario's output files are not written. `block_path` names
trusted folders of block modules, searched first.

A run that fails once started (BlockError, SimulationError) or is
interrupted (KeyboardInterrupt) keeps its rows so far as the exception's
`result`.)");
}

}  // namespace python_api
