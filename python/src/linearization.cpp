// plantsim.linearize and plantsim.trim at a simulation's pause: points and options by name, results as NumPy arrays.
#include "sim/linearization.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "python/src/arguments.h"
#include "python/src/bindings.h"
#include "python/src/errors.h"
#include "python/src/run_result.h"
#include "python/src/stepped_simulation.h"
#include "scenario/linearization_setup.h"
#include "scenario/message_text.h"
#include "sim/time_scale.h"
#include "sim/trim.h"

namespace py = pybind11;

namespace python_api {

namespace {

// Only shape and data are given, so pybind11 lays the array out in C order, reading element (r, c)
// from values[r * columns + c]: in a 2 by 3 matrix, (1, 0) is values[3]. With no base object
// passed it copies the values, so the array may outlive `matrix`.
py::array_t<double> MatrixArray(const sim::Matrix& matrix) {
  return py::array_t<double>({static_cast<py::ssize_t>(matrix.rows), static_cast<py::ssize_t>(matrix.columns)},
                             matrix.values.data());
}

// The dict's keys become keyword arguments and so attribute names, which is why they have to be
// strings. Nested results, such as `point`, are wrapped first and stored as a field.
py::object Namespace(const py::dict& fields) { return py::module_::import("types").attr("SimpleNamespace")(**fields); }

// `given` (the argument `argument`): None (keep `values`), a dict of names
// (of `what`) and values (those replaced), or all of them in order.
std::vector<double> ValuesOf(py::handle given, const SignalNames& signals, std::vector<double> values,
                             const char* argument, const char* what) {
  // None hands `values` back as it came, whatever its length; the size check further down applies
  // only to a full sequence.
  if (given.is_none()) return values;
  if (py::isinstance<py::dict>(given)) {
    // Names left out of the dict keep their entry. Each value is written by index without a bounds
    // check, so `values` must already hold one entry per signal; ScalesOf fills an empty base for
    // this reason.
    for (auto [name, value] : py::reinterpret_borrow<py::dict>(given)) {
      const std::string key = TextOf(name, std::string(argument) + "' names");
      values[IndexOf(signals, key, what)] = RealOf(value, std::string(argument) + "['" + scenario::Shown(key) + "']");
    }
    return values;
  }
  const std::string expected = std::string(argument) + " must be a dict of " + what + " names and numbers, or " +
                               std::to_string(signals.names.size()) + " numbers in order";
  py::object array;
  try {
    // NumPy does the conversion, so lists, tuples and arrays of other number types take the same
    // path. Its own error is caught and raised again as a TypeError that names the argument and
    // keeps NumPy's explanation at the end.
    array = py::module_::import("numpy").attr("asarray")(given, "float64");
  } catch (const py::error_already_set& error) {
    throw py::type_error(expected + ", not " + TypeName(given) + " (" + error.what() + ")");
  }
  // asarray also accepts a lone number, which becomes an array of shape (), and nested lists,
  // which become two-dimensional. Both are refused here, before the values are read as a flat
  // list.
  if (array.attr("ndim").cast<int>() != 1) {
    throw py::value_error(expected + ", not an array of shape " + py::repr(array.attr("shape")).cast<std::string>());
  }
  std::vector<double> all = array.attr("tolist")().cast<std::vector<double>>();
  // A full sequence is matched to the signals by position alone, so its length must be exact: for
  // a block with three states, two values are an error rather than a partial replacement.
  if (all.size() != signals.names.size()) {
    throw py::value_error(std::to_string(all.size()) + " " + what + " values given, the block has " +
                          std::to_string(signals.names.size()));
  }
  return all;
}

// The typical magnitudes: `base` (empty: 1 for each) with those given replaced, as ValuesOf does.
std::vector<double> ScalesOf(py::handle given, const SignalNames& signals, std::vector<double> base,
                             const char* argument, const char* what) {
  // None returns even an empty base unfilled, so the engine's options then carry no scales at all;
  // the ones are written only when the caller names or lists some.
  if (given.is_none()) return base;
  // This has to come before ValuesOf, which writes by index. With three states, an empty base and
  // a dict giving the first one 50, the result is 50, 1, 1.
  if (base.empty()) base.assign(signals.names.size(), 1.0);
  return ValuesOf(given, signals, std::move(base), argument, what);
}

// The names of `given` (the argument `argument`, names of `what`) marked; None: `fallback` for every one.
std::vector<bool> MarkedOf(py::handle given, const SignalNames& signals, bool fallback, const char* argument,
                           const char* what) {
  // `fallback` counts only when the argument is None. An empty list is a choice of its own and
  // marks nothing: free_inputs=None frees all inputs, free_inputs=[] frees none.
  if (given.is_none()) return std::vector<bool>(signals.names.size(), fallback);
  // A string is itself iterable and would otherwise be read one character at a time, so "ab" would
  // be looked up as the names "a" and "b".
  if (PyUnicode_Check(given.ptr())) throw py::type_error(std::string(argument) + ": a list of names, not one string");
  if (!py::isinstance<py::iterable>(given)) {
    throw py::type_error(std::string(argument) + " must be a list of names, not " + TypeName(given));
  }
  std::vector<bool> marked(signals.names.size(), false);
  // A name listed twice just sets the same mark again.
  for (py::handle name : given) marked[IndexOf(signals, TextOf(name, std::string(argument) + "' names"), what)] = true;
  return marked;
}

// `ranges` with those of a dict (the argument `argument`) of names and (lower, upper) replaced.
std::vector<sim::Range> RangesOf(py::handle given, const SignalNames& signals, std::vector<sim::Range> ranges,
                                 const char* argument, const char* what) {
  // Gives each signal an entry before any is written by index. Signals beyond the incoming ranges
  // get a default-constructed Range, which for an empty list, as Trim passes for the states, means
  // all of them.
  ranges.resize(signals.names.size());
  if (given.is_none()) return ranges;
  if (!PyDict_Check(given.ptr())) {
    throw py::type_error(std::string(argument) + " must be a dict of " + what + " names and (lower, upper), not " +
                         TypeName(given));
  }
  for (auto [name, range] : py::reinterpret_borrow<py::dict>(given)) {
    const std::string key = TextOf(name, std::string(argument) + "' names");
    const std::string entry = std::string(argument) + "['" + scenario::Shown(key) + "']";
    // The type test comes first, so len is asked only of a tuple or list. A two-character string
    // or a two-element array is therefore refused as well, with the entry's name in the message.
    if (!(PyTuple_Check(range.ptr()) || PyList_Check(range.ptr())) || py::len(range) != 2) {
      throw py::type_error(entry + " must be a pair (lower, upper), not " + TypeName(range));
    }
    const py::sequence bounds = py::reinterpret_borrow<py::sequence>(range);
    // The pair replaces both bounds of the signal's earlier range; one bound alone cannot be
    // changed.
    ranges[IndexOf(signals, key, what)] = sim::Range{RealOf(bounds[0], entry + "'s lower bound"),
                                                     RealOf(bounds[1], entry + "'s upper bound")};
  }
  return ranges;
}

// The DWork of a dead zone, by index (from 0) or by the name the block registers.
int DWorkOf(py::handle dwork, const sim::BlockLayout& layout) {
  // Anything but a string is taken as an index. The limits 0 and INT_MAX keep the cast to int from
  // changing the value.
  if (!PyUnicode_Check(dwork.ptr())) return static_cast<int>(IntegerOf(dwork, "dead_zones' dwork", 0, INT_MAX));
  const std::string name = TextOf(dwork, "dead_zones' dwork");
  // Takes the first DWork vector with this name. Its position in the layout is the index returned,
  // so a name and an index lead to the same form of result.
  const auto found = std::find_if(layout.dwork.begin(), layout.dwork.end(),
                                  [&](const sim::DWorkLayout& vector) { return vector.name == name; });
  if (found == layout.dwork.end()) throw py::key_error("the block registers no DWork '" + scenario::Shown(name) + "'");
  return static_cast<int>(found - layout.dwork.begin());
}

// `given` dead zones, in place of the description's.
std::vector<sim::DeadZone> DeadZonesOf(py::handle given, const sim::BlockLayout& layout) {
  // A dict is iterable too, over its keys, so a single zone passed without its list is caught here
  // rather than failing later on a key.
  if (!py::isinstance<py::iterable>(given) || PyDict_Check(given.ptr())) {
    throw py::type_error("dead_zones must be a list of dicts, not " + TypeName(given));
  }
  // Regions are the block's integers, compared exactly: whole numbers a double holds exactly.
  constexpr auto kExact = static_cast<std::int64_t>(sim::kLargestExactCount);
  std::vector<sim::DeadZone> zones;
  for (py::handle entry : given) {
    if (!PyDict_Check(entry.ptr())) {
      throw py::type_error("dead_zones must be a list of dicts, not of " + TypeName(entry));
    }
    const py::dict zone = py::reinterpret_borrow<py::dict>(entry);
    // A None fallback marks the key as required and leads to a KeyError; any other fallback is the
    // value used when the key is absent. Of the five keys only `dwork` is required.
    const auto get = [&](const char* key, py::object fallback) {
      if (zone.contains(key)) return py::reinterpret_borrow<py::object>(zone[key]);
      if (fallback.is_none()) throw py::key_error(std::string("a dead zone needs '") + key + "'");
      return fallback;
    };
    const auto element = static_cast<int>(IntegerOf(get("element", py::int_(0)), "dead_zones' element", 0, INT_MAX));
    // A zone given as {"dwork": 2} gets an empty name, element 0, inside region 0 and outer region
    // 1. The region limits keep to integers that a double holds exactly, on both sides of zero.
    zones.push_back(sim::DeadZone{TextOf(get("name", py::str("")), "dead_zones' name"),
                                  DWorkOf(get("dwork", py::none()), layout), element,
                                  IntegerOf(get("inside", py::int_(0)), "dead_zones' inside", -kExact, kExact),
                                  IntegerOf(get("outer", py::int_(1)), "dead_zones' outer", -kExact, kExact)});
  }
  return zones;
}

// The pause's point, its states and inputs replaced where given.
sim::OperatingPoint PointOf(SteppedSimulation& simulation, py::handle states, py::handle inputs) {
  // Both checks come before the engine's state is read: the simulation must be idle, and it must
  // not have finished.
  simulation.CheckIdle();
  if (simulation.engine().finished()) throw py::value_error("the simulation has finished: its block is terminated");
  // The given values go into this local point and not into the simulation. The point's time stays
  // that of the pause, as no argument replaces it.
  sim::OperatingPoint point = sim::PausedPoint(simulation.engine());
  // The pause's vector is moved in as the starting values and assigned back, so None returns it
  // untouched and a dict changes just the named entries.
  point.states = ValuesOf(states, simulation.states(), std::move(point.states), "states", "state");
  point.inputs = ValuesOf(inputs, simulation.inputs(), std::move(point.inputs), "inputs", "input");
  return point;
}

// Shared by linearize and trim, so that `point` has the same three fields in the results of both.
py::dict PointDict(const sim::OperatingPoint& point) {
  py::dict fields;
  fields["time"] = point.time;
  fields["states"] = ArrayOf(point.states);
  fields["inputs"] = ArrayOf(point.inputs);
  return fields;
}

// Names are given in the block's order, the same one by which ValuesOf reads a full sequence, so
// arrays from a result can be passed back as `states` or `inputs`. Tuples keep a caller from
// reordering them.
void AddNames(py::dict& fields, const SteppedSimulation& simulation) {
  fields["state_names"] = py::tuple(py::cast(simulation.states().names));
  fields["input_names"] = py::tuple(py::cast(simulation.inputs().names));
  fields["output_names"] = py::tuple(py::cast(simulation.outputs().names));
}

// Arguments are taken as plain handles and converted here, so errors name the argument at fault.
// All conversions are done before sim::Linearize is called, and a bad argument thus stops the call
// before any evaluation.
py::object Linearize(SteppedSimulation& simulation, py::handle states, py::handle inputs, py::handle outerSlopeArgument,
                     py::handle deadZones, py::handle stateScales, py::handle inputScales) {
  const bool outerSlope = FlagOf(outerSlopeArgument, "outer_slope");
  const sim::OperatingPoint point = PointOf(simulation, states, inputs);
  const sim::BlockLayout& layout = simulation.engine().layout();
  // The description supplies the starting options; the arguments below then override them. The
  // layout is needed here and again when a dead zone names its DWork.
  sim::LinearizationOptions options =
      scenario::LinearizationOptionsOf(simulation.prepared().description(), layout, outerSlope);
  options.stateScales =
      ScalesOf(stateScales, simulation.states(), std::move(options.stateScales), "state_scales", "state");
  // Unlike the state scales, the input scales start from an empty base, so a partial dict leaves 1
  // for the inputs it does not name.
  options.inputScales = ScalesOf(inputScales, simulation.inputs(), {}, "input_scales", "input");
  // The given list replaces the description's zones as a whole and is not merged with them: an
  // empty list means no dead zones, None keeps those described.
  if (!deadZones.is_none()) options.deadZones = DeadZonesOf(deadZones, layout);
  const sim::Linearization lin = sim::Linearize(simulation.engine(), point, options);

  const SignalNames& stateNames = simulation.states();
  py::dict fields;
  fields["A"] = MatrixArray(lin.a);
  fields["B"] = MatrixArray(lin.b);
  fields["C"] = MatrixArray(lin.c);
  fields["D"] = MatrixArray(lin.d);
  // Taken from the result and not from the local `point`, because the block may have moved some
  // states. The `clamped` entries below pair the value given with the one found in this point.
  fields["point"] = Namespace(PointDict(lin.point));
  fields["derivatives"] = ArrayOf(lin.derivatives);
  fields["outputs"] = ArrayOf(lin.outputs);
  fields["state_steps"] = ArrayOf(lin.stateSteps);
  fields["input_steps"] = ArrayOf(lin.inputSteps);
  py::list held;
  for (const sim::HeldState& state : lin.held) {
    held.append(py::dict(py::arg("state") = stateNames.names.at(state.state), py::arg("reason") = sim::HoldReason(state)));
  }
  fields["held"] = held;
  py::list clamped;
  for (const sim::ClampedState& state : lin.clamped) {
    clamped.append(py::dict(py::arg("state") = stateNames.names.at(state.state), py::arg("given") = state.given,
                            py::arg("value") = lin.point.states.at(state.state)));
  }
  fields["clamped"] = clamped;
  py::list zones;
  for (const sim::DeadZoneState& zone : lin.deadZones) {
    // `zone.zone` is an index into the zones the call was made with, so the name must be looked up
    // in `options.deadZones` after any replacement, not in the description.
    zones.append(py::dict(py::arg("name") = options.deadZones.at(zone.zone).name, py::arg("region") = zone.region,
                          py::arg("inside") = zone.inside, py::arg("outer_slope") = zone.outerSlope));
  }
  fields["dead_zones"] = zones;
  py::list kinks;
  for (const sim::Kink& kink : lin.kinks) {
    const bool ofState = kink.variable.kind == sim::Variable::Kind::kState;
    const std::string variable = (ofState ? stateNames : simulation.inputs()).names.at(kink.variable.index);
    // Rows are numbered with the state derivatives first and the outputs after them. With three
    // states, row 2 is the derivative of the third state and row 4 is output 4 - 3 = 1, the second
    // one.
    const std::string row = kink.row < stateNames.names.size()
                                ? "derivative of " + stateNames.names[kink.row]
                                : "output " + simulation.outputs().names.at(kink.row - stateNames.names.size());
    kinks.append(py::dict(py::arg("variable") = variable, py::arg("row") = row, py::arg("forward") = kink.forward,
                          py::arg("backward") = kink.backward, py::arg("jump") = kink.jump));
  }
  fields["kinks"] = kinks;
  AddNames(fields, simulation);
  return Namespace(fields);
}

// Serves both a found equilibrium and the `closest` of a TrimError, so callers can inspect either
// with the same code.
py::object TrimNamespace(const SteppedSimulation& simulation, const sim::TrimResult& result) {
  py::dict fields;
  fields["point"] = Namespace(PointDict(result.point));
  fields["derivatives"] = ArrayOf(result.derivatives);
  fields["outputs"] = ArrayOf(result.outputs);
  fields["residual"] = result.residual;
  fields["iterations"] = result.iterations;
  py::list bands;
  for (const sim::HoldingBand& band : result.bands) {
    bands.append(py::dict(py::arg("input") = simulation.inputs().names.at(band.input),
                          py::arg("lower") = band.band.lower, py::arg("upper") = band.band.upper,
                          py::arg("requested") = band.requested, py::arg("request_inside") = band.requestInside));
  }
  fields["bands"] = bands;
  fields["discrete_states"] = ArrayOf(result.discreteStates);
  fields["discrete_states_solved"] = result.discreteStatesSolved;
  AddNames(fields, simulation);
  return Namespace(fields);
}

// The point built first holds the fixed values and the starting values of the free ones together;
// the marks then tell the two apart. The remaining arguments are converted before the search
// starts.
py::object Trim(SteppedSimulation& simulation, py::handle states, py::handle inputs, py::handle freeStates,
                py::handle freeInputs, py::handle resting, py::handle stateRanges, py::handle inputRanges,
                py::handle tolerance, py::handle maxIterations, py::handle stateScales, py::handle inputScales) {
  sim::TrimRequest request;
  request.point = PointOf(simulation, states, inputs);
  // The three fallbacks set the default problem: states fixed, inputs free, all derivatives at
  // rest. Naming some inputs in `free_inputs` therefore also fixes the others.
  request.freeStates = MarkedOf(freeStates, simulation.states(), false, "free_states", "state");
  request.freeInputs = MarkedOf(freeInputs, simulation.inputs(), true, "free_inputs", "input");
  request.restingDerivatives = MarkedOf(resting, simulation.states(), true, "resting", "state");
  const scenario::BlockDescription& description = simulation.prepared().description();
  request.stateRanges = RangesOf(stateRanges, simulation.states(), {}, "state_ranges", "state");
  // Starts from the description's ranges, so an input not named keeps its own, whereas the state
  // ranges above start from an empty list.
  request.inputRanges =
      RangesOf(inputRanges, simulation.inputs(), scenario::InputRangesOf(description), "input_ranges", "input");
  request.tolerance = RealOf(tolerance, "tolerance");
  request.maxIterations = static_cast<int>(IntegerOf(maxIterations, "max_iterations", 1, INT_MAX));
  // trim has no `outer_slope` argument, so its linearization options are built with the flag off.
  // The scales below are merged just as in Linearize.
  request.linearization = scenario::LinearizationOptionsOf(description, simulation.engine().layout(), false);
  request.linearization.stateScales = ScalesOf(stateScales, simulation.states(),
                                              std::move(request.linearization.stateScales), "state_scales", "state");
  request.linearization.inputScales = ScalesOf(inputScales, simulation.inputs(), {}, "input_scales", "input");
  request.stateNames = simulation.states().names;
  request.inputNames = simulation.inputs().names;
  try {
    return TrimNamespace(simulation, sim::Trim(simulation.engine(), request));
  } catch (const sim::TrimError& error) {
    // Handled here because Translate sets only a type and a message, while this exception must
    // carry the closest point. BindErrors has to have created the type by now; the module's setup
    // calls it first.
    const py::object raised = TrimErrorType()(error.what());
    raised.attr("closest") = TrimNamespace(simulation, error.closest());
    // The attribute is attached before the instance becomes Python's current error. The
    // error_already_set thrown next picks up that current error, so it must be set first.
    PyErr_SetObject(TrimErrorType().ptr(), raised.ptr());
    throw py::error_already_set();
  }
}

}  // namespace

// Everything after `simulation` is keyword-only, and the None defaults are what the converters
// read as "not given". The other defaults are Python objects too, so they pass through the same
// checks as a caller's values.
void BindLinearization(py::module_& module) {
  module.def("linearize", &Linearize, py::arg("simulation"), py::kw_only(), py::arg("states") = py::none(),
             py::arg("inputs") = py::none(), py::arg("outer_slope") = py::bool_(false),
             py::arg("dead_zones") = py::none(),
             py::arg("state_scales") = py::none(), py::arg("input_scales") = py::none(),
             R"(The block linearized at a simulation's pause: d(dx)/dt = A dx + B du, dy = C dx + D du.

The operating point is the pause's states and inputs, those given in `states`
and `inputs` (dicts of names and values, or every value in order) replacing
them. The block's dead zones are those its description file lists;
`dead_zones` replaces them with a list of dicts (name, dwork: the DWork, by
index or name, holding the zone's region, element (0), inside: the region
inside the band (0), outer: the region of the outer slope (1)). With
`outer_slope` each zone found inside its band is taken on its outer slope, the
usual design model for dead-zone friction. `state_scales` and `input_scales`
(dicts of names and values, or every value) are the typical magnitudes of the
difference steps: the description's state scales, 1 otherwise.

Returns a namespace: A, B, C, D (NumPy arrays), the point as the block left it
(time, states, inputs), the exact block's derivatives and outputs there, the
states the block moved from the values given (`clamped`: state, given, value), the
held states with the reason, the dead zones' regions, the kinks found (a
column whose one-sided differences disagree; `jump` when the row jumps within
the step rather than bending), the steps used and the names of
states, inputs and outputs. The simulation can be advanced afterwards as if
nothing had been evaluated.)");
  // The defaults for `tolerance` and `max_iterations` live only here; Trim receives them as
  // ordinary arguments.
  module.def("trim", &Trim, py::arg("simulation"), py::kw_only(), py::arg("states") = py::none(),
             py::arg("inputs") = py::none(), py::arg("free_states") = py::none(), py::arg("free_inputs") = py::none(),
             py::arg("resting") = py::none(), py::arg("state_ranges") = py::none(),
             py::arg("input_ranges") = py::none(), py::arg("tolerance") = py::float_(1e-10),
             py::arg("max_iterations") = py::int_(100),
             py::arg("state_scales") = py::none(), py::arg("input_scales") = py::none(),
             R"(The inputs (and free states) that hold the block at rest at a simulation's pause.

`states` and `inputs` give the fixed values and the starting values of the
free ones, as in linearize. `free_states` names the states left open (none by
default), `free_inputs` the inputs (all by default), `resting` the states
whose derivatives must vanish (all by default: leave out a state that never
rests, such as a rotor's turned angle). `state_ranges` and `input_ranges` map
names to (lower, upper); an input not named keeps the range its description
gives, a state none. A point held by a dead zone is held by a band of
inputs: the result's `bands` name each such input with its band, and the
trimmed value is the request when it lies in the band, else the band's edge
nearest it.

Returns a namespace: the point (time, states, inputs), the derivatives and
outputs there, the residual (largest resting |derivative|), the iterations,
the bands, the block's discrete states at the point (`discrete_states`: solved
with the rest, each at the value its update stores, when the pause is a hit of
every discrete rate, as t = 0 is, `discrete_states_solved`; held otherwise) and
the names. Raises TrimError, whose `closest` is where the search
ended, when no equilibrium lies within the ranges.)");
}

}  // namespace python_api
