// plantsim.closed_loop: a controller written in Python, sampled at the hits of a rate as the engine counts them.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "python/src/arguments.h"
#include "python/src/bindings.h"
#include "python/src/stepped_simulation.h"
#include "scenario/stepping_checks.h"
#include "sim/errors.h"
#include "sim/sample_times.h"
#include "sim/time_scale.h"

namespace py = pybind11;

namespace python_api {

namespace {

using Commands = SteppedSimulation::InputValues;

// Sets the values one at a time through the hold, in the order of `commands`; an empty set changes
// nothing.
void Apply(SteppedSimulation::LoopHold& loop, const Commands& commands) {
  for (const auto& [element, value] : commands) loop.SetInput(element, value);
}

// The controller's answers: None (no change), a dict of input names and
// values, or every input's value in order. Read into the same storage at
// every hit, the refusal's text made once for the loop.
class Answers {
 public:
  explicit Answers(const SteppedSimulation& simulation)
      : simulation_(simulation),
        expected_(fmt::format(
            "the controller returns a dict of input names and values, {} values in input order ({}), or None",
            simulation.inputs().names.size(), fmt::join(simulation.inputs().names, ", "))) {}

  void Read(py::handle answer, Commands& commands) const {
    commands.clear();
    if (answer.is_none()) return;
    if (PyDict_Check(answer.ptr())) {
      simulation_.InputValuesOf(answer, commands);
      return;
    }
    const SignalNames& inputs = simulation_.inputs();
    const std::vector<double> values = ValuesInOrder(answer, inputs, expected_, "the controller's answer", "input");
    for (std::size_t element = 0; element < values.size(); ++element) {
      scenario::CheckCommand(inputs.names[element], values[element]);
      commands.emplace_back(element, values[element]);
    }
  }

 private:
  const SteppedSimulation& simulation_;
  const std::string expected_;
};

// The outputs array the controller is called with. A controller that keeps
// no reference to it (nor a view of it) cannot tell one array refilled at
// every hit from a new one, and refilling spares NumPy making an array per
// hit; one the controller kept, or changed in shape, type or flags, is left
// to it and a new one made.
class OutputsArgument {
 public:
  py::handle Holding(std::span<const double> values) {
    if (!Refillable(values.size())) {
      array_ = ArrayOf(values);
    } else if (!values.empty()) {
      std::memcpy(array_.mutable_data(), values.data(), values.size_bytes());
    }
    return array_;
  }

 private:
  bool Refillable(std::size_t size) const {
    return array_.ref_count() == 1 && py::array_t<double>::check_(array_) && array_.ndim() == 1 &&
           array_.shape(0) == static_cast<py::ssize_t>(size) && array_.strides(0) == sizeof(double) &&
           array_.writeable() && array_.owndata();
  }

  py::array_t<double> array_ = ArrayOf({});
};

// controller(t, outputs), without the argument tuple pybind11 would build at every hit.
py::object Called(const py::function& controller, double t, py::handle outputs) {
  const py::float_ time(t);
  // The free slot in front lets a bound method put its object there instead of copying the arguments.
  PyObject* arguments[] = {nullptr, time.ptr(), outputs.ptr()};
  PyObject* answer = PyObject_Vectorcall(controller.ptr(), arguments + 1, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
  if (answer == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(answer);
}

// The index of the first hit of `rate` at or after t.
std::int64_t FirstHitFrom(sim::SampleTime rate, double t) {
  // The division can round to a neighbouring count, so the estimate is corrected against
  // SampleInstant itself, up and then down. With period 0.1, offset 0 and t = 0.25, ceil(2.5)
  // gives 3; hit 3 is not before t and hit 2 is, so 3 stands. The period must be positive, which
  // the caller checks before it calls this.
  std::int64_t k = sim::ToCount(std::ceil((t - rate.offset) / rate.period)).value_or(0);
  while (sim::SampleInstant(rate, k) < t) ++k;
  while (sim::SampleInstant(rate, k - 1) >= t) --k;
  return k;
}

RunResult ClosedLoop(SteppedSimulation& simulation, const py::function& controller, py::handle periodArgument,
                     py::handle stopTime, py::handle offsetArgument, py::handle delay) {
  const double period = RealOf(periodArgument, "period");
  const double offset = RealOf(offsetArgument, "offset");
  const bool computationDelay = FlagOf(delay, "computation_delay");
  const sim::SimulationOptions& options = simulation.options();
  const double now = simulation.engine().time();
  const double stop = stopTime.is_none() ? options.stopTime : RealOf(stopTime, "stop_time");
  if (simulation.engine().finished()) throw py::value_error("the simulation has finished");
  if (!(stop >= now && stop <= options.stopTime)) {
    throw py::value_error("stop_time " + sim::FormatNumber(stop) + " is not within the paused time " +
                          sim::FormatNumber(now) + " and the simulation's stop time " +
                          sim::FormatNumber(options.stopTime));
  }
  // Every hit is a major step: a loop the work limit cannot take is refused
  // before it starts, in every front end alike.
  scenario::CheckControllerRate(simulation.engine(), options, "period", period, offset, stop);
  const double resolution = sim::TimeResolution(options.startTime, options.stopTime);

  const sim::SampleTime rate{period, offset};
  SteppedSimulation::LoopHold loop(simulation);
  const Answers answers(simulation);
  OutputsArgument outputs;
  Commands commands, pending;  // pending: computed at the last hit, taking effect at this one
  for (std::int64_t k = FirstHitFrom(rate, now);; ++k) {
    const double hit = sim::SampleInstant(rate, k);
    if (hit > stop) break;
    // A hit within the run's resolution of the pause is the pause itself.
    if (hit - simulation.engine().time() > resolution) loop.AdvanceTo(hit);
    if (computationDelay) {
      Apply(loop, pending);
      pending.clear();
    }
    answers.Read(Called(controller, simulation.engine().time(), outputs.Holding(simulation.engine().outputs())),
                 commands);
    if (computationDelay) {
      std::swap(pending, commands);
    } else {
      Apply(loop, commands);
    }
  }
  if (stop - simulation.engine().time() > resolution) loop.AdvanceTo(stop);
  return loop.Stop();
}

}  // namespace

void BindClosedLoop(py::module_& module) {
  module.def("sample_instant",
             [](py::handle period, py::handle k, py::handle offset) {
               constexpr auto kExact = static_cast<std::int64_t>(sim::kLargestExactCount);
               return sim::SampleInstant({RealOf(period, "period"), RealOf(offset, "offset")},
                                         IntegerOf(k, "k", -kExact, kExact));
             },
             py::arg("period"), py::arg("k"), py::arg("offset") = py::float_(0.0),
             "Hit k of a rate: offset + k * period, counted as the engine counts its sample hits.");
  module.def(
      "closed_loop", &ClosedLoop, py::arg("simulation"), py::arg("controller"), py::arg("period"),
      py::arg("stop_time") = py::none(), py::kw_only(), py::arg("offset") = py::float_(0.0),
      py::arg("computation_delay") = py::bool_(true),
      R"(Runs a paused Simulation to stop_time under a discrete controller written in Python, and ends the run there.

At each hit t_k = offset + k * period from the paused time on (counted as the
engine counts its own sample hits, so they fall where its sampled sources'
do), controller(t_k, outputs) is called with the output elements there (a
1-d float64 array; outputs.item(i) gives element i as a Python float, whose
arithmetic is faster than that of the numpy.float64 outputs[i] gives) and
returns a dict of input names and values, a value for every input in the
order of input_names (a list, tuple or 1-d array), or None (no change). With the
computation delay (the default) the values take effect at the next hit
t_(k+1), as the command's PID does by default; without it, at t_k itself,
the block's outputs computed again there. Before the first values take effect
the inputs keep what the simulation holds. Returns the run's Result
(stop_time: the simulation's own by default). An exception raised by the
controller stops the loop and propagates, the simulation left paused at that hit.)");
}

}  // namespace python_api
