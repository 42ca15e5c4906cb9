// The closed loop of plantsim_step('closed_loop', ...), behind plantsim_closed_loop.m:
//   r = plantsim_closed_loop(scenario, controller, sample_time, 'key=value', ..., options)
//
// The scenario run with an Octave function as its discrete controller: at
// every hit k * sample_time (from the start time to the stop time) the
// simulation pauses in its major step, the controller is called with the
// time and the block's outputs (a row, ports in order), and what it returns
// holds the driven input elements from that instant on, as the command's
// sampled PID does. The controller is
//   u = controller(t, y)                    or
//   [u, state] = controller(t, y, state)    when it takes three arguments,
// u a vector with one value per driven input. options (a struct, optional):
//   inputs  the driven input elements: names or 1-based indices (default: all)
//   state   the controller's first state (default: [])
// The result is plantsim_run's.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "octave/closed_loop.h"

namespace octave_gateway {

namespace {

struct LoopOptions {
  std::vector<std::string> inputNames;  // empty: every input element
  std::vector<double> inputIndices;     // 1-based
  const mxArray* state = nullptr;
};

LoopOptions ReadOptions(const mxArray* options) {
  LoopOptions read;
  if (const mxArray* inputs = mxGetField(options, 0, "inputs"); inputs != nullptr) {
    if (mxIsCell(inputs)) {
      for (mwIndex i = 0; i < static_cast<mwIndex>(mxGetNumberOfElements(inputs)); ++i) {
        read.inputNames.push_back(TextArgument(mxGetCell(inputs, i), "options.inputs{i}"));
      }
    } else if (mxIsChar(inputs)) {
      read.inputNames.push_back(TextArgument(inputs, "options.inputs"));
    } else if (mxIsDouble(inputs) && !mxIsComplex(inputs)) {
      const double* values = mxGetPr(inputs);
      read.inputIndices.assign(values, values + mxGetNumberOfElements(inputs));
    } else {
      RaiseError("plantsim:argument", "options.inputs must name input elements or give their indices");
    }
  }
  read.state = mxGetField(options, 0, "state");
  return read;
}

std::vector<std::size_t> DrivenElements(const SteppedRun& run, const LoopOptions& options) {
  const std::vector<std::string>& names = run.inputNames();
  std::vector<std::size_t> driven;
  for (const std::string& name : options.inputNames) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) RaiseError("plantsim:argument", "the block has no input element '" + name + "'");
    driven.push_back(static_cast<std::size_t>(found - names.begin()));
  }
  for (const double index : options.inputIndices) {
    if (!(index >= 1.0 && index <= static_cast<double>(names.size()) && index == std::floor(index))) {
      RaiseError("plantsim:argument", "options.inputs: no input element " + std::to_string(index));
    }
    driven.push_back(static_cast<std::size_t>(index) - 1);
  }
  if (options.inputNames.empty() && options.inputIndices.empty()) {
    for (std::size_t i = 0; i < names.size(); ++i) driven.push_back(i);
  }
  return driven;
}

bool TakesState(const mxArray* controller) {
  mxArray* handle = const_cast<mxArray*>(controller);
  mxArray* count = nullptr;
  mexCallMATLAB(1, &count, 1, &handle, "nargin");
  const OwnedArray owned(count);
  return mxGetScalar(count) >= 3.0;
}

// The first hit at or after the start time.
std::int64_t FirstHit(double period, double start) {
  auto k = static_cast<std::int64_t>(std::ceil(start / period));
  while (k > 0 && SteppedRun::SampleInstant(period, k - 1) >= start) --k;
  while (SteppedRun::SampleInstant(period, k) < start) ++k;
  return k;
}

}  // namespace

mxArray* RunClosedLoop(int nrhs, const mxArray* prhs[]) {
  if (nrhs < 3 || !mxIsClass(prhs[1], "function_handle")) {
    RaiseError("plantsim:argument",
               "usage: r = plantsim_closed_loop(scenario, @controller, sample_time, 'key=value', ..., options)");
  }
  const double period = ScalarArgument(prhs[2], "the sample time");
  if (!(period > 0.0 && std::isfinite(period))) RaiseError("plantsim:argument", "the sample time must be positive");
  int last = nrhs;
  LoopOptions options;
  if (nrhs > 3 && mxIsStruct(prhs[nrhs - 1])) options = ReadOptions(prhs[--last]);

  SteppedRun run(RequestFromArguments(TextArgument(prhs[0], "the scenario"), last, prhs, 3), [](void*) {});
  ShowWarnings(run.log());
  const std::vector<std::size_t> driven = DrivenElements(run, options);
  const bool stateful = TakesState(prhs[1]);

  OwnedArray state(options.state != nullptr ? mxDuplicateArray(options.state) : mxCreateDoubleMatrix(0, 0, mxREAL));
  std::int64_t k = FirstHit(period, run.startTime());
  bool atHit = SteppedRun::SampleInstant(period, k) == run.time();
  for (;;) {
    if (atHit) {
      const OwnedArray t(mxCreateDoubleScalar(run.time()));
      const OwnedArray y(RowVector(run.outputs().data(), run.outputs().size()));
      mxArray* in[] = {const_cast<mxArray*>(prhs[1]), t.get(), y.get(), state.get()};
      mxArray* out[2] = {nullptr, nullptr};
      mexCallMATLAB(stateful ? 2 : 1, out, stateful ? 4 : 3, in, "feval");
      const OwnedArray u(out[0]);
      if (stateful) state.Reset(out[1]);
      if (u.get() == nullptr || !mxIsDouble(u.get()) || mxIsComplex(u.get()) ||
          mxGetNumberOfElements(u.get()) != driven.size()) {
        RaiseError("plantsim:controller", "the controller must return " + std::to_string(driven.size()) +
                                              " real double value(s), one per driven input");
      }
      const double* values = mxGetPr(u.get());
      for (std::size_t i = 0; i < driven.size(); ++i) run.SetInput(driven[i], values[i]);
      ++k;
    }
    if (run.time() >= run.stopTime()) break;
    const double next = SteppedRun::SampleInstant(period, k);
    atHit = next <= run.stopTime();
    run.AdvanceTo(atHit ? next : run.stopTime());
  }
  run.Finish();
  return LogToStruct(run.log());
}

}  // namespace octave_gateway
