// The simulation loop: registration, major steps, solver steps, events.
//
// Each solver step ends in a major step. A step ends early at a located zero
// crossing (SUNDIALS' root finder, on the solver's interpolant), where a
// masked signal leaves an exact zero (located here by bisection), or at the
// next time event (a discrete hit, an input breakpoint, the stop time), which
// the solver reaches exactly as its stop time. Events closer together than
// `instant_` are one instant: they share one major step.
#include "sim/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "host/block_instance.h"
#include "host/host_error.h"
#include "sim/block_ode.h"
#include "sim/sample_times.h"
#include "sim/solver.h"
#include "sim/time_scale.h"

namespace sim {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Why a major step happens.
enum class Cause { kStart, kStep, kStopTime, kRoot, kLeftZero };

bool SameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void Check(const char* status) {
  if (status != nullptr) throw BlockError(status);
}

class Simulation {
 public:
  Simulation(BlockSetup& setup, const SimulationOptions& options, Recorder& recorder)
      : setup_(setup), options_(options), recorder_(recorder) {}

  Statistics Run();

 private:
  void ResolveSettings();
  void Register();
  void ConnectPorts();
  void BuildSampleTimes();
  double NextTimeEvent() const;
  // Sets endEvaluated_ when the last evaluation is at the step's end, yNew_.
  Cause FindDeparture(double tStart, double& tEnd, Cause cause);
  void CountEvent(double t, Cause cause);
  bool AdvanceBreakpoints(double t);
  bool ReadInputs();
  // seenKnown: seenBefore_ holds the signals the root finder saw where the step ended.
  void MajorStep(double t, Cause cause, bool seenKnown);

  BlockSetup& setup_;
  const SimulationOptions& options_;
  Recorder& recorder_;
  Statistics stats_;

  SolverSettings settings_;
  double instant_ = 0.0;      // events this close are one instant
  double burstWindow_ = 0.0;  // events this close count towards the chatter limit

  std::unique_ptr<host::BlockInstance> block_;
  std::optional<SampleTimeTable> table_;
  std::optional<HitSchedule> hits_;
  std::unique_ptr<bool[]> taskHits_;
  std::vector<int> sourceTasks_;         // task of each source's own rate; -1: none
  std::vector<std::size_t> sampledSources_;  // the sources with a rate of their own
  std::vector<std::span<const double>> outputPorts_;  // the block's output buffers
  std::vector<double*> inputSlots_;      // element of the block's inputs fed by each source
  std::vector<double> inputValues_;      // what the block last read
  std::vector<double> readTimes_;        // time at which each source is read in this major step
  std::vector<double> nextBreakpoints_;  // pending breakpoint of each source
  double earliestBreakpoint_ = kInfinity;  // the least of them
  std::vector<double> outputs_;          // the block's outputs, flattened

  std::unique_ptr<BlockOde> ode_;  // after block_: it refers to it
  std::unique_ptr<Solver> solver_;  // after ode_: it calls it
  std::vector<double> y_, yNew_, scratch_;
  std::vector<double> seenBefore_;
  bool needsReset_ = false;
  bool endEvaluated_ = false;

  double burstStart_ = 0.0;
  int burstEvents_ = 0;
  int lastSignal_ = -1;
};

void Simulation::ResolveSettings() {
  const double start = options_.startTime, stop = options_.stopTime;
  if (!std::isfinite(start) || !std::isfinite(stop) || !(stop > start)) {
    throw SimulationError("the stop time (" + FormatNumber(stop) + ") must be a finite time after the start time (" +
                          FormatNumber(start) + ")");
  }
  const double span = stop - start;
  settings_ = options_.solver;
  const auto positive = [](double value, const char* name) {
    if (!(std::isfinite(value) && value > 0.0)) {
      throw SimulationError(std::string(name) + " must be a positive number, not " + FormatNumber(value));
    }
  };
  positive(settings_.relativeTolerance, "the relative tolerance");
  positive(settings_.absoluteTolerance, "the absolute tolerance");
  if (settings_.maxStep == 0.0) settings_.maxStep = span / 50.0;
  if (settings_.fixedStep == 0.0) settings_.fixedStep = span / 50.0;
  positive(settings_.maxStep, "the maximum step");
  positive(settings_.fixedStep, "the fixed step");
  if (options_.maxEventsAtOneInstant < 1) {
    throw SimulationError("the limit of events at one instant must be at least 1, not " +
                          std::to_string(options_.maxEventsAtOneInstant));
  }
  instant_ = TimeResolution(start, stop);
  burstWindow_ = std::max(1e-9 * span, instant_);
}

void Simulation::Register() {
  if (setup_.library) {
    block_ = std::make_unique<host::BlockInstance>(setup_.library);
  } else if (setup_.linkedMethods.mdlInitializeSizes != nullptr) {
    block_ = std::make_unique<host::BlockInstance>(setup_.linkedMethods);
  } else {
    throw SimulationError("no block to simulate");
  }
  block_->SetVariableStepSolver(IsVariableStep(settings_.kind));
  const auto given = static_cast<int>(setup_.parameters.size());
  block_->SetParameters(std::move(setup_.parameters));
  Check(block_->InitializeSizes());
  const SimStructSizes& sizes = block_->sizes();
  if (sizes.numSFcnParams != given) {
    throw SimulationError("the block takes " + std::to_string(sizes.numSFcnParams) + " parameters, " +
                          std::to_string(given) + " given");
  }
  if (sizes.numContStates < 0 || sizes.numNonsampledZCs < 0 || sizes.numSampleTimes < 0 ||
      sizes.numSampleTimes > kMaxSampleTimes) {
    throw SimulationError("the block registered sizes the engine cannot run");
  }
  const SFunctionMethods& methods = block_->record().methods;
  if (methods.mdlOutputs == nullptr || methods.mdlInitializeSampleTimes == nullptr) {
    throw SimulationError("the block registers no mdlOutputs or no mdlInitializeSampleTimes");
  }
  if (sizes.numContStates > 0 && methods.mdlDerivatives == nullptr) {
    throw SimulationError("the block has continuous states but no mdlDerivatives");
  }
  if (sizes.numNonsampledZCs > 0 && methods.mdlZeroCrossings == nullptr) {
    throw SimulationError("the block has zero-crossing signals but no mdlZeroCrossings");
  }
  Check(block_->InitializeSampleTimes());
  BuildSampleTimes();
  ConnectPorts();
  Check(block_->Start());
  Check(block_->InitializeConditions());
}

void Simulation::BuildSampleTimes() {
  const SimStruct& record = block_->record();
  std::vector<SampleTime> blockRates;
  for (int i = 0; i < block_->sizes().numSampleTimes; ++i) {
    blockRates.push_back({record.sampleTimes[i], record.offsetTimes[i]});
    ClassifyRate(blockRates.back(), "the block's sample time " + std::to_string(i));
  }
  std::vector<SampleTime> rates = blockRates;
  std::vector<std::optional<SampleTime>> sourceRates;
  for (std::size_t i = 0; i < setup_.inputs.size(); ++i) {
    sourceRates.push_back(setup_.inputs[i]->Rate());
    if (!sourceRates.back()) continue;
    ClassifyRate(*sourceRates.back(), "input source " + std::to_string(i));
    rates.push_back(*sourceRates.back());
  }
  table_.emplace(rates);

  std::vector<int_T> taskIds;
  for (const SampleTime& rate : blockRates) taskIds.push_back(table_->TaskOf(rate));
  for (const auto& rate : sourceRates) sourceTasks_.push_back(rate ? table_->TaskOf(*rate) : -1);
  for (std::size_t i = 0; i < sourceTasks_.size(); ++i) {
    if (sourceTasks_[i] >= 0) sampledSources_.push_back(i);
  }
  block_->AllocateVectors();
  block_->SetRootSampleTimes(table_->size(), taskIds);
  taskHits_ = std::make_unique<bool[]>(static_cast<std::size_t>(table_->size()) + 1);
  hits_.emplace(*table_, options_.startTime);
}

void Simulation::ConnectPorts() {
  const SimStruct& record = block_->record();
  const auto isDouble = [](DTypeId id) { return id == SS_DOUBLE || id == DYNAMICALLY_TYPED; };
  for (int port = 0; port < block_->sizes().numInputPorts; ++port) {
    if (!isDouble(record.inputs[port].dataType)) {
      throw SimulationError("input port " + std::to_string(port) + " is not of type double");
    }
    for (double& element : block_->input(port)) inputSlots_.push_back(&element);
  }
  std::size_t outputCount = 0;
  for (int port = 0; port < block_->sizes().numOutputPorts; ++port) {
    if (!isDouble(record.outputs[port].dataType)) {
      throw SimulationError("output port " + std::to_string(port) + " is not of type double");
    }
    outputCount += block_->output(port).size();
    outputPorts_.push_back(block_->output(port));
  }
  if (inputSlots_.size() != setup_.inputs.size()) {
    throw SimulationError("the block has " + std::to_string(inputSlots_.size()) + " input elements, but " +
                          std::to_string(setup_.inputs.size()) + " input sources were given");
  }
  outputs_.assign(outputCount, 0.0);
  inputValues_.assign(inputSlots_.size(), 0.0);
  readTimes_.assign(inputSlots_.size(), options_.startTime);
  for (const auto& source : setup_.inputs) {
    nextBreakpoints_.push_back(source->NextBreakpointAfter(options_.startTime).value_or(kInfinity));
  }
  for (double breakpoint : nextBreakpoints_) earliestBreakpoint_ = std::min(earliestBreakpoint_, breakpoint);
}

// Breakpoints within one instant of t take effect now; a source is then read
// at its latest such breakpoint, so that it gives its new value.
bool Simulation::AdvanceBreakpoints(double t) {
  if (earliestBreakpoint_ > t + instant_) {
    std::fill(readTimes_.begin(), readTimes_.end(), t);
    return false;
  }
  bool any = false;
  for (std::size_t i = 0; i < setup_.inputs.size(); ++i) {
    readTimes_[i] = t;
    while (nextBreakpoints_[i] <= t + instant_) {
      any = true;
      const double breakpoint = nextBreakpoints_[i];
      readTimes_[i] = std::max(t, breakpoint);
      nextBreakpoints_[i] = setup_.inputs[i]->NextBreakpointAfter(breakpoint).value_or(kInfinity);
      if (!(nextBreakpoints_[i] > breakpoint)) {
        throw SimulationError("input source " + std::to_string(i) + " gave a breakpoint " +
                              FormatNumber(nextBreakpoints_[i]) + " that is not after " + FormatNumber(breakpoint));
      }
    }
  }
  earliestBreakpoint_ = kInfinity;
  for (double breakpoint : nextBreakpoints_) earliestBreakpoint_ = std::min(earliestBreakpoint_, breakpoint);
  return any;
}

// Copies every source's value into the block's inputs; true if one changed.
bool Simulation::ReadInputs() {
  bool changed = false;
  for (std::size_t i = 0; i < inputSlots_.size(); ++i) {
    const double value = setup_.inputs[i]->Value(readTimes_[i]);
    changed = changed || std::memcmp(&value, &inputValues_[i], sizeof value) != 0;
    inputValues_[i] = value;
    *inputSlots_[i] = value;
  }
  return changed;
}

double Simulation::NextTimeEvent() const {
  double next = std::min(hits_->NextHit(), options_.stopTime);
  next = std::min(next, earliestBreakpoint_);
  if (options_.stopTime - next <= instant_) next = options_.stopTime;
  return next;
}

void Simulation::MajorStep(double t, Cause cause, bool seenKnown) {
  ode_->Invalidate();
  const std::span<double> x = block_->states();
  std::copy(y_.begin(), y_.end(), x.begin());

  const std::span<bool> hits(taskHits_.get(), static_cast<std::size_t>(table_->size()));
  const bool discreteHit = hits_->Take(t, instant_, hits);
  const bool breakpoint = AdvanceBreakpoints(t);
  if (cause != Cause::kStart && (discreteHit || breakpoint)) ++stats_.timeEvents;
  block_->SetMajorTimeStep(true);
  for (int task = 0; task < table_->size(); ++task) block_->SetTaskHit(task, hits[static_cast<std::size_t>(task)]);

  bool inputsJumped = ReadInputs();
  block_->Outputs();
  CheckBlockStatus(*block_);
  const auto gatherOutputs = [&] {
    auto out = outputs_.begin();
    for (const std::span<const double> values : outputPorts_) out = std::copy(values.begin(), values.end(), out);
  };
  gatherOutputs();
  bool sampled = false;
  for (std::size_t i : sampledSources_) {
    if (hits[static_cast<std::size_t>(sourceTasks_[i])]) {
      setup_.inputs[i]->Sample(t, outputs_);
      sampled = true;
    }
  }
  if (sampled && ReadInputs()) {
    inputsJumped = true;
    block_->Outputs();
    CheckBlockStatus(*block_);
    gatherOutputs();
  }
  recorder_.Record(t, outputs_, options_.recordStates ? std::span<const double>(x) : std::span<const double>());
  if (block_->record().methods.mdlUpdate != nullptr) {
    block_->Update();
    CheckBlockStatus(*block_);
  }
  ++stats_.majorSteps;
  if (options_.inspect) options_.inspect(t, *block_);

  // Until the next major step the solver's calls are minor steps without hits.
  block_->SetMajorTimeStep(false);
  block_->SetAllTaskHits(false);
  const bool resetRequested = block_->TakeSolverReset();
  const bool statesWritten = !SameBits(x, y_);
  std::copy(x.begin(), x.end(), y_.begin());
  const bool maskChanged = ode_->BeginInterval(t, y_);
  // An input that jumps at a time event (a step, a controller's new output)
  // is a discontinuity of the derivatives whether or not the block says so;
  // inputs that merely move from step to step are the block's to judge.
  const bool inputJump = inputsJumped && (discreteHit || breakpoint);
  needsReset_ = resetRequested || statesWritten || maskChanged || inputJump || cause == Cause::kRoot ||
                cause == Cause::kLeftZero;
  // The root finder compares with the signals it last saw; if the major step
  // changed them (a decision moved), it must start afresh from here. Checked
  // last, as the dearest test: most steps that restart are known to already.
  if (!needsReset_ && ode_->signalCount() > 0) needsReset_ = !seenKnown || !ode_->SeesSame(seenBefore_);
  if (options_.progress) options_.progress(t);
}

// Ends the step where a masked signal first leaves zero, if one does in (tStart, tEnd].
Cause Simulation::FindDeparture(double tStart, double& tEnd, Cause cause) {
  endEvaluated_ = false;
  if (!ode_->mask().any()) return cause;
  ode_->EvaluateSignals(tEnd, yNew_);
  endEvaluated_ = true;
  if (ode_->mask().FirstLeftZero(ode_->signals()) < 0) return cause;
  endEvaluated_ = false;
  const auto leftZeroAt = [&](double s) {
    solver_->Interpolate(s, scratch_);
    ode_->ApplyHolds(scratch_);
    ode_->EvaluateSignals(s, scratch_);
    return ode_->mask().FirstLeftZero(ode_->signals()) >= 0;
  };
  const double resolution = 100.0 * kEpsilon * (std::fabs(tStart) + (tEnd - tStart));
  tEnd = LocateDeparture(tStart, tEnd, resolution, leftZeroAt);
  solver_->Interpolate(tEnd, yNew_);
  ode_->ApplyHolds(yNew_);
  ode_->EvaluateSignals(tEnd, yNew_);
  lastSignal_ = ode_->mask().FirstLeftZero(ode_->signals());
  return Cause::kLeftZero;
}

void Simulation::CountEvent(double t, Cause cause) {
  if (cause != Cause::kRoot && cause != Cause::kLeftZero) return;
  ++stats_.zeroCrossingEvents;
  if (burstEvents_ == 0 || t - burstStart_ > burstWindow_) {
    burstStart_ = t;
    burstEvents_ = 0;
  }
  if (++burstEvents_ > options_.maxEventsAtOneInstant) {
    std::string text = "zero crossings do not settle: more than " + std::to_string(options_.maxEventsAtOneInstant) +
                       " events within " + FormatNumber(burstWindow_) + " s from t = " + FormatNumber(burstStart_);
    if (lastSignal_ >= 0) text += " (the last on signal " + std::to_string(lastSignal_) + ")";
    throw SimulationError(text + "; the block chatters at this instant");
  }
}

Statistics Simulation::Run() {
  ResolveSettings();
  Register();

  y_.assign(block_->states().begin(), block_->states().end());
  yNew_ = scratch_ = y_;
  ode_ = std::make_unique<BlockOde>(*block_, stats_.derivativeEvaluations);
  double t = options_.startTime;
  seenBefore_.assign(static_cast<std::size_t>(ode_->signalCount()), 0.0);
  MajorStep(t, Cause::kStart, false);

  SolverSetup setup{settings_, ode_->stateCount(), ode_->signalCount(), t};
  solver_ = MakeSolver(setup, *ode_, y_);
  std::vector<int> found(static_cast<std::size_t>(ode_->signalCount()));

  while (t < options_.stopTime) {
    const double te = NextTimeEvent();
    if (needsReset_) {
      solver_->Reset(t, y_);
      ++stats_.solverResets;
    }
    solver_->SetStopTime(te);
    const StepResult result = solver_->Step(yNew_);
    ode_->ApplyHolds(yNew_);

    double tNew = result.end == StepEnd::kStopTime ? te : result.t;
    Cause cause = result.end == StepEnd::kRoot       ? Cause::kRoot
                  : result.end == StepEnd::kStopTime ? Cause::kStopTime
                                                     : Cause::kStep;
    if (cause == Cause::kRoot) {
      solver_->RootsFound(found);
      const auto first = std::find_if(found.begin(), found.end(), [](int f) { return f != 0; });
      lastSignal_ = first == found.end() ? -1 : static_cast<int>(first - found.begin());
    }
    cause = FindDeparture(t, tNew, cause);
    // A step that ends within one instant of the time event is that event.
    if (te - tNew <= instant_) tNew = te;

    const bool seenKnown = cause == Cause::kStep && (endEvaluated_ || ode_->EvaluatedAt(yNew_));
    if (seenKnown) ode_->Seen(seenBefore_);
    t = tNew;
    std::swap(y_, yNew_);
    CountEvent(t, cause);
    MajorStep(t, cause, seenKnown);
  }
  return stats_;
}

}  // namespace

Statistics Simulate(BlockSetup setup, const SimulationOptions& options, Recorder& recorder) {
  try {
    Simulation simulation(setup, options, recorder);
    return simulation.Run();
  } catch (const host::HostError& error) {
    throw SimulationError(error.what());
  }
}

}  // namespace sim
