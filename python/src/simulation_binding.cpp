// plantsim.Simulation: construction from a block and settings or from a scenario file, and its methods.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <memory>

#include "python/src/arguments.h"
#include "python/src/bindings.h"
#include "python/src/scenario_values.h"
#include "python/src/stepped_simulation.h"

namespace py = pybind11;

namespace python_api {

namespace {

// Lets Python build, steer and read a run of a block. Both ways to start one, from settings or
// from a scenario file, reduce their arguments to a list of scenario keys with Python values,
// prepare a scenario from it and give that to a SteppedSimulation. The bound methods then work on
// this object, reading its engine at the pause or passing inputs and times to it. The list holds
// borrowed handles, so the Python values in it must stay alive until the scenario is prepared.
double ValueOf(const SignalNames& signals, std::span<const double> values, py::handle name, const char* what) {
  return values[IndexOf(signals, TextOf(name, "name"), what)];
}

// The entries of a dict argument, its keys names.
std::vector<std::pair<std::string, py::handle>> NamedEntries(py::handle given, const char* argument, const char* of) {
  // Only a real dict or a subclass passes: the loop below walks it through the dict API, which
  // other mappings do not support.
  if (!PyDict_Check(given.ptr())) {
    throw py::type_error(std::string(argument) + " must be a dict of " + of + " names and values, not " +
                         TypeName(given));
  }
  std::vector<std::pair<std::string, py::handle>> entries;
  for (auto [name, value] : py::reinterpret_borrow<py::dict>(given)) {
    // The name is copied into a string but the value stays a borrowed handle, good only while the
    // caller's dict holds it.
    entries.emplace_back(TextOf(name, std::string(argument) + "' names"), value);
  }
  return entries;
}

// The scenario keys of Simulation's settings, in the order of its keyword arguments.
constexpr const char* kSettingKeys[] = {"start_time",     "stop_time",       "solver.method",    "solver.rel_tol",
                                        "solver.abs_tol", "solver.max_step", "solver.fixed_step", "solver.max_major_steps"};

// Simulation(block, parameters, ...): each argument given as the scenario key it sets.
std::unique_ptr<SteppedSimulation> FromSettings(py::object block, py::object parameters, py::object inputs,
                                                py::object startTime, py::object stopTime, py::object solver,
                                                py::object relTol, py::object absTol, py::object maxStep,
                                                py::object fixedStep, py::object maxMajorSteps, py::handle blockPath) {
  py::list keptAlive;  // values made here, alive until the scenario is read
  std::vector<Override> overrides;
  // A path object is no scenario value, so it is turned into text first: Path("blocks/tank")
  // becomes "blocks/tank". The result replaces `block`, which owns it until the function returns
  // and so keeps the handle in the list valid.
  if (py::hasattr(block, "__fspath__")) block = py::module_::import("os").attr("fspath")(block);
  overrides.emplace_back("block", block);
  // None adds no key, which leaves the scenario's own default in force. An empty dict has the same
  // effect.
  if (!parameters.is_none()) {
    for (const auto& [name, value] : NamedEntries(parameters, "parameters", "parameter")) {
      overrides.emplace_back("parameters." + name, value);
    }
  }
  if (!inputs.is_none()) {
    for (const auto& [name, source] : NamedEntries(inputs, "inputs", "input")) {
      // An owning reference, because the value may be replaced by a dict made here. A 3 given for
      // input "u" becomes {"type": "constant", "value": 3} under the key "inputs.u", while a dict
      // passes unchanged.
      py::object value = py::reinterpret_borrow<py::object>(source);
      // A number holds the input constant; a dict is the source's table.
      if (!py::isinstance<py::dict>(value)) value = py::dict(py::arg("type") = "constant", py::arg("value") = value);
      // A dict made above would die with `value` at the end of this pass, leaving the handle in
      // `overrides` dangling. The list holds a reference until the function returns.
      keptAlive.append(value);
      overrides.emplace_back("inputs." + name, value);
    }
  }
  // Paired with kSettingKeys by position: index 2 is `solver` and sets "solver.method". The
  // assertion below compares only the lengths, so two settings in the wrong order would compile
  // and set each other's keys.
  const py::object settings[] = {startTime, stopTime, solver, relTol, absTol, maxStep, fixedStep, maxMajorSteps};
  static_assert(std::size(settings) == std::size(kSettingKeys));
  for (std::size_t i = 0; i < std::size(settings); ++i) {
    // A setting left at None is not passed on, so its default stays in one place, the scenario
    // reader.
    if (!settings[i].is_none()) overrides.emplace_back(kSettingKeys[i], settings[i]);
  }
  // Conversion and preparation both finish inside this statement, while the arguments and
  // `keptAlive` still hold every value in the list. "Simulation" takes the place of a file name in
  // messages.
  return std::make_unique<SteppedSimulation>(std::make_shared<const scenario::PreparedScenario>(
      PrepareScenarioOf("Simulation", overrides, FoldersOf(blockPath))));
}

std::unique_ptr<SteppedSimulation> Open(py::handle scenario, py::handle blockPath, const py::kwargs& overrides) {
  // Every keyword but block_path reaches the overrides as a scenario key. A dotted key cannot be
  // written as a plain keyword, so Python passes it as **{"solver.method": "ode45"}. The handles
  // borrow from `overrides`, which the caller keeps alive for the whole call.
  return std::make_unique<SteppedSimulation>(std::make_shared<const scenario::PreparedScenario>(
      PrepareScenarioFile(PathOf(scenario, "scenario"), OverridesOf(overrides), FoldersOf(blockPath))));
}

void SetInputs(SteppedSimulation& simulation, py::handle values) {
  // InputValuesOf runs once, before the first SetInput, so when it throws over an entry of the
  // dict, this call has not set any input yet.
  for (const auto& [element, value] : simulation.InputValuesOf(values)) simulation.SetInput(element, value);
}

}  // namespace

// Both constructors return a unique_ptr, which pybind11 takes over as the holder of the Python
// object. Properties that return arrays go through ArrayOf, so what Python keeps does not change
// when the run advances.
void BindSimulation(py::module_& module) {
  // Gives Python a fresh tuple that it cannot use to change the names held here. The lambdas below
  // capture it by copy, since they are called long after this function has returned.
  const auto tupleOf = [](const std::vector<std::string>& items) { return py::tuple(py::cast(items)); };
  py::class_<SteppedSimulation>(module, "Simulation", R"(One run of a block that Python advances.

Simulation(block, parameters=None, *, inputs=None, ...) runs a block by name
(or module path) with its parameters by name; `inputs` maps input names to a
number (held constant) or a source table as in a scenario file ({"type":
"step", "time": 1, "final": 5}). The other settings are the scenario's keys of
the same names (solver is solver.method), with its defaults where None: start
time 0, stop time 10, ode45, rel_tol 1e-3, abs_tol 1e-6, max_step and
fixed_step a fiftieth of the run, max_major_steps 1e8.
Simulation.open(scenario, **overrides) runs a scenario file instead.

The run pauses in a major step: at the start time when made, then wherever
advance_to asks. There the outputs and states are those of the step, and
set_input holds an input at a value from that step on, in place of its source.
finish() runs on to the stop time and returns the run's Result; stop() ends the
run where it is paused (as leaving a `with` block does).)")
      .def(py::init(&FromSettings), py::arg("block"), py::arg("parameters") = py::none(), py::kw_only(),
           py::arg("inputs") = py::none(), py::arg("start_time") = py::none(), py::arg("stop_time") = py::none(),
           py::arg("solver") = py::none(), py::arg("rel_tol") = py::none(), py::arg("abs_tol") = py::none(),
           py::arg("max_step") = py::none(), py::arg("fixed_step") = py::none(),
           py::arg("max_major_steps") = py::none(), py::arg("block_path") = py::tuple())
      .def_static("open", &Open, py::arg("scenario"), py::kw_only(), py::arg("block_path") = py::tuple(),
                  "A run of a scenario file, its values overridden by dotted keys as in plantsim.run.")
      .def("restart", &SteppedSimulation::Restart, "A new run with the same settings, paused at its start time.")
      .def_property_readonly("time", [](const SteppedSimulation& s) { return s.engine().time(); },
                             "the time of the paused major step, s")
      .def_property_readonly("start_time", [](const SteppedSimulation& s) { return s.options().startTime; },
                             "the run's start time, s")
      .def_property_readonly("stop_time", [](const SteppedSimulation& s) { return s.options().stopTime; },
                             "the run's stop time, s")
      .def_property_readonly("finished", [](const SteppedSimulation& s) { return s.engine().finished(); },
                             "whether the run has ended (finish or stop): it advances no further")
      .def_property_readonly("block", [](const SteppedSimulation& s) { return s.prepared().block.library->name(); },
                             "the block's name")
      .def_property_readonly("outputs", [](const SteppedSimulation& s) { return ArrayOf(s.engine().outputs()); },
                             "the output elements at the pause (a copy), computed before any set_input there")
      .def_property_readonly("states", [](const SteppedSimulation& s) { return ArrayOf(s.engine().states()); },
                             "the continuous states at the pause (a copy)")
      .def("output", [](const SteppedSimulation& s, py::handle name) {
             // The index is found among the names and used on the values without a further check,
             // so both must list the same elements in the same order. The number is copied out at
             // once, and no view of the engine's memory reaches Python. An unknown name is a
             // KeyError that lists the outputs.
             return ValueOf(s.outputs(), s.engine().outputs(), name, "output");
           }, py::arg("name"), "an output element at the pause, by name")
      .def("state", [](const SteppedSimulation& s, py::handle name) {
             // Searches the state names only, so the name of an output is a KeyError here unless a
             // state has it too.
             return ValueOf(s.states(), s.engine().states(), name, "state");
           }, py::arg("name"), "a continuous state at the pause, by name")
      .def_property_readonly("input_names", [=](const SteppedSimulation& s) { return tupleOf(s.inputs().names); },
                             "the input elements' names, ports in order ('port' or 'port[i]')")
      .def_property_readonly("input_units", [=](const SteppedSimulation& s) { return tupleOf(s.inputs().units); },
                             "the input elements' units, as input_names orders them")
      .def_property_readonly("output_names", [=](const SteppedSimulation& s) { return tupleOf(s.outputs().names); },
                             "the output elements' names, ports in order")
      .def_property_readonly("output_units", [=](const SteppedSimulation& s) { return tupleOf(s.outputs().units); },
                             "the output elements' units, as output_names orders them")
      .def_property_readonly("state_names", [=](const SteppedSimulation& s) { return tupleOf(s.states().names); },
                             "the continuous states' names")
      .def_property_readonly("state_units", [=](const SteppedSimulation& s) { return tupleOf(s.states().units); },
                             "the continuous states' units, as state_names orders them")
      .def_property_readonly("statistics", [](const SteppedSimulation& s) { return StatisticsDict(s.engine().statistics()); },
                             "the engine's counts so far: major steps, derivative evaluations, events, solver resets")
      .def("set_input", [](SteppedSimulation& s, py::handle name, py::handle value) {
             // The name and the value are both converted before SetInput is called, so an unknown
             // input or a value that is no real number leaves the inputs as they were.
             s.SetInput(s.InputElement(TextOf(name, "name")), RealOf(value, "value"));
           }, py::arg("name"), py::arg("value"),
           "Holds the input element `name` at `value` from the paused step on, in place of its source.")
      .def("set_inputs", &SetInputs, py::arg("values"), "set_input for each name and value of a dict.")
      .def("advance_to", [](SteppedSimulation& s, py::handle t) { s.AdvanceTo(RealOf(t, "t")); }, py::arg("t"),
           "Completes the paused step, runs to t with every event and pauses in the major step at t.")
      .def("finish", &SteppedSimulation::Finish,
           "Runs on to the stop time, terminates the block and returns the run's Result (the log, not copied).")
      .def("stop", &SteppedSimulation::Stop,
           "Ends the run at the paused time (that step completed and recorded) and returns its Result.")
      .def("result", &SteppedSimulation::Result,
           "The rows so far: the run's Result once it has ended (finished or failed), a copy before.")
      .def("__enter__", [](py::object self) {
        (void)self.cast<const SteppedSimulation&>();  // refuses an object never initialised
        // Returns the same Python object, so the name after `as` is the simulation itself and not
        // a copy.
        return self;
      })
      .def("__exit__", [](SteppedSimulation& s, py::handle, py::handle, py::handle) {
        // A run that finish() or stop() already ended inside the block is left alone. The three
        // exception arguments are ignored and None is returned, so an exception raised in the
        // `with` block goes on to the caller after the run is stopped.
        if (!s.engine().finished()) s.Stop();
      })
      .def("__repr__", [](const SteppedSimulation& s) {
        // Times are printed through Python's float repr, which gives the shortest text that reads
        // back as the same number: 0.1 stays 0.1, and a stop time of 10 shows as 10.0. A paused
        // run reads like "<plantsim.Simulation of tank at t = 2.5 of 10.0>", and an ended one has
        // ", finished" after the block's name.
        return "<plantsim.Simulation of " + s.prepared().block.library->name() + (s.engine().finished() ? ", finished" : "") +
               " at t = " + py::repr(py::float_(s.engine().time())).cast<std::string>() + " of " +
               py::repr(py::float_(s.options().stopTime)).cast<std::string>() + ">";
      });
}

}  // namespace python_api
