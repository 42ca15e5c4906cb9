// The simulations an Octave session advances itself, by handle: what the
// class plantsim_simulation calls.
//
//   id = plantsim_step('open', scenario, 'key=value', ...)
//   plantsim_step('advance', id, t)           plantsim_step('set_input', id, element, value)
//   y = plantsim_step('outputs', id)          x = plantsim_step('states', id)
//   t = plantsim_step('time', id)             d = plantsim_step('describe', id)
//   r = plantsim_step('log', id)              r = plantsim_step('close', id)
//   r = plantsim_step('closed_loop', scenario, @controller, sample_time, 'key=value', ..., options)
//   r = plantsim_step('closed_loop', id, @controller, sample_time, options)     (plantsim_closed_loop)
//   lin = plantsim_step('linearize', id, options)   (plantsim_linearize)
//   tr = plantsim_step('trim', id, options)         (plantsim_trim)
//   n = plantsim_step('count')                (simulations alive, closed loops' included)
//
// A simulation lives until it is closed (the class closes it when its object
// is cleared) or this file is cleared from memory (clear all, clear mex, exit).
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "octave/closed_loop.h"
#include "octave/gateway_support.h"
#include "octave/operating_point.h"
#include "scenario/message_text.h"

using namespace octave_gateway;

namespace {

constexpr const char* kCommands[] = {"open", "advance", "set_input", "outputs",     "states", "time", "describe",
                                     "log",  "close",   "linearize", "closed_loop", "trim",   "count"};

// Kept by the heap, never destroyed with the library's statics: at process
// exit without a clear, Octave's arrays and the modules may already be gone.
std::map<std::uint64_t, std::unique_ptr<SteppedRun>>& Runs() {
  static auto* runs = new std::map<std::uint64_t, std::unique_ptr<SteppedRun>>();
  return *runs;
}

void CloseAll() { Runs().clear(); }

std::uint64_t IdArgument(const mxArray* argument) {
  const double id = ScalarArgument(argument, "the simulation id");
  return id >= 1.0 && id < 9007199254740992.0 ? static_cast<std::uint64_t>(id) : 0;
}

// The simulations a closed loop is driving: their controller may read them, not move or close them.
std::set<std::uint64_t>& Busy() {
  static auto* busy = new std::set<std::uint64_t>();
  return *busy;
}

class BusyMark {
 public:
  explicit BusyMark(std::uint64_t id) : id_(id) { Busy().insert(id); }
  ~BusyMark() { Busy().erase(id_); }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  std::uint64_t id_;
};

SteppedRun& Find(std::uint64_t id) {
  const auto found = Runs().find(id);
  if (found == Runs().end()) RaiseError("plantsim:closed", "no open simulation with this id (closed, or cleared)");
  return *found->second;
}

void RefuseBusy(std::uint64_t id, const std::string& command) {
  if (Busy().count(id) != 0) {
    RaiseError("plantsim:busy", "a closed loop drives this simulation: its controller may read it, not " + command +
                                    " it");
  }
}

void ClosedLoop(mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 4) {
    RaiseError("plantsim:argument",
               "usage: r = plantsim_step('closed_loop', scenario or id, @controller, sample_time, ..., options)");
  }
  // The last argument is the options unless it is a text (an override).
  int last = nrhs;
  const mxArray* options = nullptr;
  if (nrhs > 4 && !mxIsChar(prhs[nrhs - 1])) options = OptionsArgument(prhs[--last], "the closed loop's options");
  const double period = ScalarArgument(prhs[3], "the sample time");
  if (mxIsChar(prhs[1])) {
    SteppedRun run(RequestFromArguments(TextArgument(prhs[1], "the scenario"), last, prhs, 4), [](void*) {});
    ShowWarnings(run.log());
    plhs[0] = RunClosedLoop(run, prhs[2], period, options);
    return;
  }
  if (last != 4) RaiseError("plantsim:argument", "overrides apply to a scenario, not to an open simulation");
  const std::uint64_t id = IdArgument(prhs[1]);
  SteppedRun& run = Find(id);
  RefuseBusy(id, "drive");
  const BusyMark mark(id);
  plhs[0] = RunClosedLoop(run, prhs[2], period, options);
}

std::size_t ElementArgument(const SteppedRun& run, const mxArray* argument) {
  const std::vector<std::string>& names = run.inputNames();
  if (mxIsChar(argument)) {
    const std::string name = TextArgument(argument, "the input");
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    RaiseError("plantsim:argument", "the block has no input element '" + scenario::Shown(name) + "'");
  }
  return ZeroBased(ScalarArgument(argument, "the input element"), names.size(), "the input element");
}

mxArray* Describe(const SteppedRun& run) {
  const char* fields[] = {"inputs", "outputs", "states", "start_time", "stop_time"};
  mxArray* result = mxCreateStructMatrix(1, 1, 5, fields);
  mxSetField(result, 0, "inputs", TextCells(run.inputNames()));
  mxSetField(result, 0, "outputs", TextCells(run.outputNames()));
  mxSetField(result, 0, "states", TextCells(run.stateNames()));
  mxSetField(result, 0, "start_time", mxCreateDoubleScalar(run.startTime()));
  mxSetField(result, 0, "stop_time", mxCreateDoubleScalar(run.stopTime()));
  return result;
}

void Open(mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 2) RaiseError("plantsim:argument", "usage: id = plantsim_step('open', scenario, 'key=value', ...)");
  static std::uint64_t next = 1;
  // The run's arrays outlive this call: Octave would free them when it returns.
  auto run = std::make_unique<SteppedRun>(RequestFromArguments(TextArgument(prhs[1], "the scenario"), nrhs, prhs, 2),
                                          [](void* array) { mexMakeArrayPersistent(static_cast<mxArray*>(array)); });
  ShowWarnings(run->log());
  const std::uint64_t id = next++;
  Runs().emplace(id, std::move(run));
  mexAtExit(CloseAll);
  plhs[0] = mxCreateDoubleScalar(static_cast<double>(id));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  Guard([&] {
    if (nrhs < 1) RaiseError("plantsim:argument", "usage: plantsim_step(command, ...)");
    const std::string command = TextArgument(prhs[0], "the command");
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
      RaiseError("plantsim:argument", fmt::format("unknown command '{}' (the commands: {})", scenario::Shown(command),
                                                  fmt::join(kCommands, ", ")));
    }
    if (command == "open") return Open(plhs, nrhs, prhs);
    if (command == "closed_loop") return ClosedLoop(plhs, nrhs, prhs);
    if (command == "count") {
      plhs[0] = mxCreateDoubleScalar(static_cast<double>(SteppedRun::LiveCount()));
      return;
    }
    const auto need = [&](int count, const char* usage) {
      if (nrhs != count) RaiseError("plantsim:argument", std::string("usage: ") + usage);
    };
    if (nrhs < 2) RaiseError("plantsim:argument", "usage: plantsim_step('" + command + "', id, ...)");
    const std::uint64_t id = IdArgument(prhs[1]);
    const bool reading = command == "outputs" || command == "states" || command == "time" ||
                         command == "describe" || command == "log";
    if (!reading) RefuseBusy(id, command);
    if (command == "close") {
      need(2, "r = plantsim_step('close', id)");
      const auto found = Runs().find(id);
      // The log went to the first close: asking for it again is refused. A
      // close that asks for nothing (the handle's delete) is quietly done.
      if (found == Runs().end()) {
        if (nlhs > 0) Find(id);
        return;
      }
      // Taken out first: a failure of Finish still closes it.
      std::unique_ptr<SteppedRun> run = std::move(found->second);
      Runs().erase(found);
      if (!run->finished()) run->Finish();
      plhs[0] = LogToStruct(run->log());
      return;
    }
    SteppedRun& run = Find(id);
    if (command == "advance") {
      need(3, "plantsim_step('advance', id, t)");
      run.AdvanceTo(ScalarArgument(prhs[2], "the time"));
    } else if (command == "set_input") {
      need(4, "plantsim_step('set_input', id, element, value)");
      run.SetInput(ElementArgument(run, prhs[2]), ScalarArgument(prhs[3], "the value"));
    } else if (command == "outputs") {
      plhs[0] = RowVector(run.outputs().data(), run.outputs().size());
    } else if (command == "states") {
      plhs[0] = RowVector(run.states().data(), run.states().size());
    } else if (command == "time") {
      plhs[0] = mxCreateDoubleScalar(run.time());
    } else if (command == "describe") {
      plhs[0] = Describe(run);
    } else if (command == "linearize" || command == "trim") {
      if (nrhs > 3) RaiseError("plantsim:argument", "usage: plantsim_step('" + command + "', id, options)");
      const mxArray* options = nrhs == 3 ? prhs[2] : nullptr;
      plhs[0] = command == "linearize" ? LinearizeAtPause(run, options) : TrimAtPause(run, options);
    } else if (command == "log") {
      plhs[0] = LogToStruct(run.log());
    }
  });
}
