// The closed loop of plantsim_step('closed_loop', ...), behind plantsim_closed_loop.m.
//
// At every hit k * sample_time from the pause to the stop time the
// simulation pauses in its major step, the controller is called with the
// time and the block's outputs (a row, ports in order), and what it returns
// holds the driven input elements from the next hit on (with the computation
// delay, as the command's PID by default) or from that instant. The
// controller is
//   u = controller(t, y)                    or
//   [u, state] = controller(t, y, state)    when it takes three arguments,
// u a vector with one value per driven input, or [] for no change.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "octave/closed_loop.h"
#include "octave/interpreter_calls.h"
#include "scenario/message_text.h"

namespace octave_gateway {

namespace {

struct LoopOptions {
  std::vector<std::string> inputNames;  // empty: every input element
  std::vector<double> inputIndices;     // 1-based
  const mxArray* state = nullptr;
  bool computationDelay = true;
};

LoopOptions ReadOptions(const mxArray* given) {
  LoopOptions read;
  const mxArray* options = OptionsArgument(given, "the closed loop's options");
  if (options == nullptr) return read;
  if (const mxArray* inputs = mxGetField(options, 0, "inputs"); inputs != nullptr) {
    if (mxIsCell(inputs)) {
      for (mwIndex i = 0; i < static_cast<mwIndex>(mxGetNumberOfElements(inputs)); ++i) {
        read.inputNames.push_back(TextArgument(mxGetCell(inputs, i), "options.inputs{i}"));
      }
    } else if (mxIsChar(inputs)) {
      read.inputNames.push_back(TextArgument(inputs, "options.inputs"));
    } else if (mxIsDouble(inputs) && IsRealArray(inputs)) {
      const double* values = mxGetPr(inputs);
      read.inputIndices.assign(values, values + mxGetNumberOfElements(inputs));
    } else {
      RaiseError("plantsim:argument", "options.inputs must name input elements or give their indices");
    }
  }
  read.state = mxGetField(options, 0, "state");
  if (const mxArray* delay = mxGetField(options, 0, "computation_delay"); delay != nullptr) {
    read.computationDelay = FlagArgument(delay, "options.computation_delay");
  }
  return read;
}

std::vector<std::size_t> DrivenElements(const SteppedRun& run, const LoopOptions& options) {
  const std::vector<std::string>& names = run.inputNames();
  std::vector<std::size_t> driven;
  for (const std::string& name : options.inputNames) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
      RaiseError("plantsim:argument", "the block has no input element '" + scenario::Shown(name) + "'");
    }
    driven.push_back(static_cast<std::size_t>(found - names.begin()));
  }
  for (const double index : options.inputIndices) driven.push_back(ZeroBased(index, names.size(), "options.inputs"));
  if (options.inputNames.empty() && options.inputIndices.empty()) {
    for (std::size_t i = 0; i < names.size(); ++i) driven.push_back(i);
  }
  return driven;
}

// The first hit at or after t.
std::int64_t FirstHit(double period, double t) {
  auto k = static_cast<std::int64_t>(std::ceil(t / period));
  while (k > 0 && SteppedRun::SampleInstant(period, k - 1) >= t) --k;
  while (SteppedRun::SampleInstant(period, k) < t) ++k;
  return k;
}

}  // namespace

mxArray* RunClosedLoop(SteppedRun& run, const mxArray* controller, double period, const mxArray* options) {
  if (!mxIsClass(controller, "function_handle")) RaiseError("plantsim:argument", "the controller must be a function handle");
  if (run.finished()) RaiseError("plantsim:simulation", "the simulation has finished");
  run.CheckControllerRate("the sample time", period);
  const LoopOptions loop = ReadOptions(options);
  const std::vector<std::size_t> driven = DrivenElements(run, loop);
  Controller call(controller, loop.state);
  std::vector<double> pending;  // computed at the last hit, taking effect at this one
  const auto apply = [&](const std::vector<double>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) run.SetInput(driven[i], values[i]);
  };
  for (std::int64_t k = FirstHit(period, run.time());; ++k) {
    const double hit = SteppedRun::SampleInstant(period, k);
    if (hit > run.stopTime()) break;
    // A hit within the run's resolution of the pause is the pause itself.
    if (hit - run.time() > run.resolution()) run.AdvanceTo(hit);
    if (loop.computationDelay) apply(std::exchange(pending, {}));

    std::vector<double> commands = call.Call(run.time(), run.outputs(), driven.size());
    for (std::size_t i = 0; i < commands.size(); ++i) run.CheckCommand(driven[i], commands[i]);
    if (loop.computationDelay) {
      pending = std::move(commands);
    } else {
      apply(commands);
    }
  }
  if (run.stopTime() - run.time() > run.resolution()) run.AdvanceTo(run.stopTime());
  run.Finish();
  mxArray* result = LogToStruct(run.log());
  mxAddField(result, "controller_state");
  mxSetField(result, 0, "controller_state", static_cast<mxArray*>(call.State()));
  return result;
}

}  // namespace octave_gateway
