// plantsim.closed_loop: a controller written in Python, sampled at the hits of a rate as the engine counts them.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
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

void Apply(SteppedSimulation::LoopHold& loop, const Commands& commands) {
  for (const auto& [element, value] : commands) loop.SetInput(element, value);
}

// The index of the first hit of `rate` at or after t.
std::int64_t FirstHitFrom(sim::SampleTime rate, double t) {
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
  Commands pending;  // computed at the last hit, taking effect at the next one
  for (std::int64_t k = FirstHitFrom(rate, now);; ++k) {
    const double hit = sim::SampleInstant(rate, k);
    if (hit > stop) break;
    // A hit within the run's resolution of the pause is the pause itself.
    if (hit - simulation.engine().time() > resolution) loop.AdvanceTo(hit);
    if (computationDelay) Apply(loop, std::exchange(pending, {}));
    const std::span<const double> outputs = simulation.engine().outputs();
    const py::object answer = controller(simulation.engine().time(), ArrayOf(outputs));
    if (!answer.is_none() && !PyDict_Check(answer.ptr())) {
      throw py::type_error("the controller returns a dict of input names and values, or None; it returned a " +
                           TypeName(answer));
    }
    Commands commands = answer.is_none() ? Commands{} : simulation.InputValuesOf(answer);
    if (computationDelay) {
      pending = std::move(commands);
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
  module.def("closed_loop", &ClosedLoop, py::arg("simulation"), py::arg("controller"), py::arg("period"),
             py::arg("stop_time") = py::none(), py::kw_only(), py::arg("offset") = py::float_(0.0),
             py::arg("computation_delay") = py::bool_(true),
             R"(Runs a paused Simulation to stop_time under a discrete controller written in Python, and ends the run there.

At each hit t_k = offset + k * period from the paused time on (counted as the
engine counts its own sample hits, so they fall where its sampled sources'
do), controller(t_k, outputs) is called with the output elements there and
returns a dict of input names and values (or None: no change). With the
computation delay (the default) the values take effect at the next hit
t_(k+1), as the command's PID does by default; without it, at t_k itself,
the block's outputs computed again there. Before the first values take effect
the inputs keep what the simulation holds. Returns the run's Result
(stop_time: the simulation's own by default). An exception raised by the
controller stops the loop and propagates, the simulation left paused at that hit.)");
}

}  // namespace python_api
