// The simulation loop: registration, major steps, solver steps, events.
//
// Each solver step ends in a major step. A step ends early at a located zero
// crossing (SUNDIALS' root finder, on the solver's interpolant), where a
// masked signal leaves an exact zero (located here by bisection), or at the
// next time event (a discrete hit, an input breakpoint, the pause a caller
// asked for, the stop time), which the solver reaches exactly as its stop
// time. Events closer together than `instant_` are one instant: they share
// one major step.
//
// A major step pauses after the block's outputs, before sampled sources take
// their new values: AdvanceTo runs to its target and returns there, and the
// next AdvanceTo (or Finish) completes that step first. Simulate is the same
// object advanced to the stop time in one call.
//
// Every run is bounded: settings it could not resolve or count are refused
// before it starts, and so is a run whose least number of major steps is
// above the work limit; a run that reaches the limit anyway stops there and
// names what took most of its recent steps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "host/block_instance.h"
#include "sim/block_ode.h"
#include "sim/restart_decision.h"
#include "sim/sample_times.h"
#include "sim/simulation_engine.h"
#include "sim/solver.h"
#include "sim/solver_table.h"
#include "sim/time_scale.h"

namespace sim {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Solver steps in a row that may pass no time before the run is given up.
constexpr int kMaxIdleSteps = 1000;

bool SameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void Check(const char* status) {
  if (status != nullptr) throw BlockError(status);
}

// A caller's value in place of an element's source.
class HeldValue final : public Source {
 public:
  explicit HeldValue(double value) : value_(value) {}
  double Value(double) override { return value_; }

 private:
  double value_;
};

}  // namespace

void Simulation::Engine::ResolveSettings() {
  const double start = options_.startTime, stop = options_.stopTime;
  if (!std::isfinite(start) || !std::isfinite(stop) || !(stop > start)) {
    throw SimulationError("the stop time (" + FormatNumber(stop) + ") must be a finite time after the start time (" +
                          FormatNumber(start) + ")");
  }
  const double span = stop - start;
  if (!std::isfinite(span)) {
    throw SimulationError("the run from " + FormatNumber(start) + " to " + FormatNumber(stop) +
                          " is longer than a time can be");
  }
  // At times this large, instants closer than this are one: the run must
  // span more than one of them, or it could never move forward.
  instant_ = TimeResolution(start, stop);
  if (!(span > instant_)) {
    throw SimulationError("the stop time " + FormatNumber(stop) + " is too close to the start time " +
                          FormatNumber(start) + ": the run from " + FormatNumber(start) + " to " + FormatNumber(stop) +
                          " must be longer than the time resolution at these times, " + FormatRounded(instant_) +
                          " s");
  }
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
  // A step given is checked whichever solver runs; a default only where it is used.
  const auto resolved = [&](double step, double given, bool used, const char* name) {
    if (given == 0.0 && !used) return;
    if (step >= instant_) return;
    throw SimulationError(std::string(name) + " (" + FormatNumber(step) + " s" +
                          (given == 0.0 ? ", the default (stop - start) / 50" : "") +
                          ") is below the time resolution of this run, " + FormatRounded(instant_) + " s");
  };
  const bool variable = IsVariableStep(settings_.kind);
  resolved(settings_.maxStep, options_.solver.maxStep, variable, "the maximum step");
  resolved(settings_.fixedStep, options_.solver.fixedStep, !variable, "the fixed step");
  if (options_.maxEventsAtOneInstant < 1) {
    throw SimulationError("the limit of events at one instant must be at least 1, not " +
                          std::to_string(options_.maxEventsAtOneInstant));
  }
  if (options_.maxMajorSteps < 1) {
    throw SimulationError("the limit of major steps must be at least 1, not " +
                          std::to_string(options_.maxMajorSteps));
  }
  burstWindow_ = std::max(1e-9 * span, instant_);
  if (const double interval = options_.outputInterval; interval != 0.0) {
    positive(interval, "the output interval");
    if (interval < instant_) {
      throw SimulationError("the output interval (" + FormatNumber(interval) +
                            " s) is below the time resolution of this run, " + FormatRounded(instant_) + " s");
    }
    const double rows = OutputGrid::MaxRowCount(start, stop, interval);
    if (rows > static_cast<double>(options_.maxMajorSteps)) {
      throw SimulationError("the output interval (" + FormatNumber(interval) + " s) gives " + FormatNumber(rows) +
                            " rows over the run, more than the limit of " + std::to_string(options_.maxMajorSteps) +
                            " major steps");
    }
    grid_.emplace(start, stop, interval, instant_);
  }
}

void Simulation::Engine::Register() {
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
  layout_ = Describe(*block_);
  if (setup_.registered) setup_.registered(layout_, setup_.inputs);
  if (layout_.parameters != given) {
    throw SimulationError("the block takes " + std::to_string(layout_.parameters) + " parameters, " +
                          std::to_string(given) + " given");
  }
  if (layout_.continuousStates < 0 || layout_.zeroCrossings < 0 || layout_.sampleTimeCount < 0 ||
      layout_.sampleTimeCount > kMaxSampleTimes) {
    throw SimulationError("the block registered sizes the engine cannot run");
  }
  using host::BlockMethod;
  if (!block_->HasMethod(BlockMethod::kOutputs) || !block_->HasMethod(BlockMethod::kInitializeSampleTimes)) {
    throw SimulationError("the block registers no mdlOutputs or no mdlInitializeSampleTimes");
  }
  if (layout_.continuousStates > 0 && !block_->HasMethod(BlockMethod::kDerivatives)) {
    throw SimulationError("the block has continuous states but no mdlDerivatives");
  }
  hasUpdate_ = block_->HasMethod(BlockMethod::kUpdate);
  Check(block_->InitializeSampleTimes());
  layout_ = Describe(*block_);
  BuildSampleTimes();
  ConnectPorts();
  CheckWork();
  Check(block_->Start());
  Check(block_->InitializeConditions());
}

void Simulation::Engine::BuildSampleTimes() {
  const std::vector<SampleTime>& blockRates = layout_.sampleTimes;
  for (std::size_t i = 0; i < blockRates.size(); ++i) {
    CheckRate(blockRates[i], "the block's sample time " + std::to_string(i));
  }
  std::vector<SampleTime> rates = blockRates;
  std::vector<std::optional<SampleTime>> sourceRates;
  for (std::size_t i = 0; i < setup_.inputs.size(); ++i) {
    sourceRates.push_back(setup_.inputs[i]->Rate());
    if (!sourceRates.back()) continue;
    CheckRate(*sourceRates.back(), "input source " + std::to_string(i));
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
  while (static_cast<int>(firstDiscreteTask_) < table_->size() &&
         table_->kind(static_cast<int>(firstDiscreteTask_)) != RateKind::kDiscrete) {
    ++firstDiscreteTask_;
  }
  hits_.emplace(*table_, options_.startTime);
}

// A period of at least the resolution, 2^-44 of the run's largest time, with
// an offset inside the period, keeps every hit's count below 2^44 + 1: the
// hits of the run are countable (CountableInstants) with room to spare.
void Simulation::Engine::CheckRate(SampleTime rate, const std::string& owner) const {
  if (ClassifyRate(rate, owner) != RateKind::kDiscrete) return;
  if (rate.period < instant_) {
    throw SimulationError(owner + " has the period " + FormatNumber(rate.period) +
                          " s, below the time resolution of this run, " + FormatRounded(instant_) + " s");
  }
}

// The least number of major steps: the first, one per maximum step (fixed
// step) over the span, and one per time event of every rate and source.
void Simulation::Engine::CheckWork() const {
  const double span = options_.stopTime - options_.startTime;
  double estimate = 1.0 + span / (IsVariableStep(settings_.kind) ? settings_.maxStep : settings_.fixedStep);
  for (int task = static_cast<int>(firstDiscreteTask_); task < table_->size(); ++task) {
    estimate += span / table_->rate(task).period;
  }
  for (const auto& source : setup_.inputs) estimate += source->EventCount(options_.startTime, options_.stopTime);
  if (!(estimate <= static_cast<double>(options_.maxMajorSteps))) {
    throw WorkLimitError(std::isnan(estimate) ? kInfinity : estimate, options_.maxMajorSteps);
  }
}

void Simulation::Engine::ConnectPorts() {
  const auto isDouble = [](DTypeId id) { return id == SS_DOUBLE || id == DYNAMICALLY_TYPED; };
  for (int port = 0; port < static_cast<int>(layout_.inputs.size()); ++port) {
    if (!isDouble(layout_.inputs[static_cast<std::size_t>(port)].dataType)) {
      throw SimulationError("input port " + std::to_string(port) + " is not of type double");
    }
    for (double& element : block_->input(port)) inputSlots_.push_back(&element);
  }
  std::size_t outputCount = 0;
  for (int port = 0; port < static_cast<int>(layout_.outputs.size()); ++port) {
    if (!isDouble(layout_.outputs[static_cast<std::size_t>(port)].dataType)) {
      throw SimulationError("output port " + std::to_string(port) + " is not of type double");
    }
    outputCount += block_->output(port).size();
    for (const double& element : block_->output(port)) outputElements_.push_back(&element);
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
  FindEarliestBreakpoint();
}

void Simulation::Engine::FindEarliestBreakpoint() {
  earliestBreakpoint_ = kInfinity;
  for (double breakpoint : nextBreakpoints_) earliestBreakpoint_ = std::min(earliestBreakpoint_, breakpoint);
}

// Breakpoints within one instant of t take effect now; a source is then read
// at its latest such breakpoint, so that it gives its new value. Mostly
// there is none: that test stays short, the rest is out of line.
bool Simulation::Engine::AdvanceBreakpoints(double t) {
  if (earliestBreakpoint_ > t + instant_) [[likely]] {
    for (double& readTime : readTimes_) readTime = t;
    return false;
  }
  return TakeBreakpoints(t);
}

bool Simulation::Engine::TakeBreakpoints(double t) {
  bool any = false;
  for (std::size_t i = 0; i < setup_.inputs.size(); ++i) {
    readTimes_[i] = t;
    while (nextBreakpoints_[i] <= t + instant_) {
      if (!any) firstBreakpointSource_ = static_cast<int>(i);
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
  FindEarliestBreakpoint();
  return any;
}

// Copies every source's value into the block's inputs; true if one changed.
bool Simulation::Engine::ReadInputs() {
  bool changed = false;
  for (std::size_t i = 0; i < inputSlots_.size(); ++i) {
    const double value = setup_.inputs[i]->Value(readTimes_[i]);
    changed = changed || std::memcmp(&value, &inputValues_[i], sizeof value) != 0;
    inputValues_[i] = value;
    *inputSlots_[i] = value;
  }
  return changed;
}

// The pause's target is a time event too; an event within one instant of
// the target or of the stop time is that instant.
inline double Simulation::Engine::NextTimeEvent() const {
  double next = std::min(hits_->NextHit(), target_);
  next = std::min(next, earliestBreakpoint_);
  if (target_ - next <= instant_) next = target_;
  if (options_.stopTime - next <= instant_) next = options_.stopTime;
  return next;
}

// Element by element: ports of one or a few elements, where a call of memmove costs more than the copy.
void Simulation::Engine::GatherOutputs() {
  double* out = outputs_.data();
  for (const double* element : outputElements_) *out++ = *element;
}

// The block's outputs at the interpolated states, with the inputs it held
// over the step. The solver's step and its statistics stay as they were: an
// interpolation evaluates nothing. The block's states and outputs are set
// anew by the major step at t, which comes next.
void Simulation::Engine::RecordGridRowsBefore(double t) {
  const std::span<double> x = block_->states();
  while (grid_->Before(t)) {
    const double tGrid = grid_->Take();
    solver_->Interpolate(tGrid, gridStates_);
    ode_->ApplyHolds(gridStates_);
    std::copy(gridStates_.begin(), gridStates_.end(), x.begin());
    block_->Outputs();
    CheckBlockStatus(*block_);
    GatherOutputs();
    RecordRow(tGrid);
  }
}

// The block's outputs of the last GatherOutputs, the inputs it read and, when asked, its states.
void Simulation::Engine::RecordRow(double t) {
  recorder_.Record(t, outputs_, options_.recordInputs ? std::span<const double>(inputValues_) : std::span<const double>(),
                   options_.recordStates ? std::span<const double>(block_->states()) : std::span<const double>());
}

void Simulation::Engine::BeginMajorStep(double t, Cause cause, bool seenKnown) {
  t_ = t;
  ode_->Invalidate();
  std::copy(y_.begin(), y_.end(), block_->states().begin());

  const std::span<bool> hits(taskHits_.get(), static_cast<std::size_t>(table_->size()));
  paused_ = PausedStep{cause, seenKnown, hits_->Take(t, instant_, hits), AdvanceBreakpoints(t), t >= target_};
  block_->SetMajorTimeStep(true);
  block_->SetTaskHits(hits);

  paused_.inputsJumped = ReadInputs();
  block_->Outputs();
  CheckBlockStatus(*block_);
  GatherOutputs();
}

// From the pause on: sampled sources take their new values (a caller's held
// input has already), and if an input changed the block's outputs run again,
// so that the new value reaches the block at this instant, not one solver
// step later. Then the row, the update and the reset decision.
void Simulation::Engine::CompletePausedStep() {
  const double t = t_;
  const PausedStep& step = paused_;
  // A caller's held input counts as a controller's output does at its hit.
  const bool timeEvent = step.discreteHit || step.breakpoint || step.inputsSet;
  if (step.cause != Cause::kStart) {
    if (timeEvent) ++stats_.timeEvents;
    CountStep();
  }
  bool inputsJumped = step.inputsJumped;
  bool sampled = step.inputsSet;
  for (std::size_t i : sampledSources_) {
    if (taskHits_[static_cast<std::size_t>(sourceTasks_[i])]) {
      setup_.inputs[i]->Sample(t, outputs_);
      sampled = true;
    }
  }
  if (sampled && ReadInputs()) {
    inputsJumped = true;
    block_->Outputs();
    CheckBlockStatus(*block_);
    GatherOutputs();
  }
  if (!grid_ || grid_->At(t)) RecordRow(grid_ ? grid_->Take() : t);
  if (hasUpdate_) {
    block_->Update();
    CheckBlockStatus(*block_);
  }
  ++stats_.majorSteps;
  if (options_.inspect) options_.inspect(t, *block_);

  // Until the next major step the solver's calls are minor steps without hits.
  block_->SetMajorTimeStep(false);
  block_->SetAllTaskHits(false);
  const bool resetRequested = block_->TakeSolverReset();
  const std::span<double> x = block_->states();
  const bool statesWritten = !SameBits(x, y_);
  if (statesWritten) std::copy(x.begin(), x.end(), y_.begin());
  // What the step's own facts decide (sim/restart_decision.h); the
  // derivatives and the interval's signals below decide the rest.
  const RestartPlan plan =
      PlanRestart({.resetRequested = resetRequested,
                   .statesWritten = statesWritten,
                   .endedAtEvent = step.cause == Cause::kRoot || step.cause == Cause::kLeftZero ||
                                   step.cause == Cause::kShortOfEvent,
                   .inputsJumped = inputsJumped,
                   .timeEvent = timeEvent,
                   // Asked of the solver only where an input jumped, the one case it decides.
       .solverCarriesOnlyTheLastDerivatives =
           inputsJumped && timeEvent && solver_ && solver_->CarriesOnlyTheLastDerivatives()});
  needsReset_ = plan.restart;
  const bool checkJump = plan.checkDerivatives;
  if (checkJump) ode_->KeepDerivatives();
  // The root finder compares with the signals it last saw; if the major step
  // changed them (a decision moved), it must start afresh from here. Only
  // then are they kept, before the interval computes them anew: the major
  // step's own calls leave them in the block's vector (3).
  const bool compareSeen = !needsReset_ && ode_->signalCount() > 0 && step.seenKnown;
  if (compareSeen) ode_->Seen(seenBefore_);
  needsReset_ = ode_->BeginInterval(t, y_) || needsReset_;
  if (checkJump && !needsReset_) needsReset_ = !ode_->SameDerivativesAt(t, y_);
  // Checked last, as the dearest test: most steps that restart are known to already.
  if (!needsReset_ && ode_->signalCount() > 0) needsReset_ = !compareSeen || !ode_->SeesSame(seenBefore_);
  if (options_.progress) options_.progress(t);
}

void Simulation::Engine::SetInput(std::size_t element, double value) {
  setup_.inputs[element] = std::make_unique<HeldValue>(value);
  // Held from now on: no breakpoints, no samples.
  nextBreakpoints_[element] = kInfinity;
  FindEarliestBreakpoint();
  sampledSources_.erase(std::remove(sampledSources_.begin(), sampledSources_.end(), element), sampledSources_.end());
  if (!paused_.inputsSet) paused_.firstSetElement = static_cast<int>(element);
  paused_.inputsSet = true;
}

// Ends the step where a masked signal first leaves zero, if one does in (tStart, tEnd].
Simulation::Engine::Cause Simulation::Engine::FindDeparture(double tStart, double& tEnd, Cause cause) {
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

// One cause per major step: a located crossing, else a source's breakpoint
// (a sampled source's hits are its breakpoints too) or a caller's held input,
// else a rate's hit, else a caller's pause, else the solver's own step.
void Simulation::Engine::CountStep() {
  const PausedStep& step = paused_;
  if ((step.cause == Cause::kRoot || step.cause == Cause::kLeftZero) && lastSignal_ >= 0) {
    recentSteps_.Signal(static_cast<std::size_t>(lastSignal_));
  } else if (step.breakpoint || step.inputsSet) {
    recentSteps_.Source(static_cast<std::size_t>(step.breakpoint ? firstBreakpointSource_ : step.firstSetElement));
  } else if (step.discreteHit) {
    // The table lists the discrete rates last, the fastest first.
    for (std::size_t task = firstDiscreteTask_; task < static_cast<std::size_t>(table_->size()); ++task) {
      if (taskHits_[task]) {
        recentSteps_.Task(task);
        break;
      }
    }
  } else if (step.pause) {
    recentSteps_.Pause();
  } else {
    recentSteps_.Solver();
  }
}

void Simulation::Engine::ThrowWorkLimit(double t) const {
  const RecentSteps::Most most = recentSteps_.MostSteps();
  const SampleTime rate = most.cause == WorkLimitError::Cause::kSampleHits ? table_->rate(most.index) : SampleTime{};
  sim::ThrowWorkLimit(most, options_.maxMajorSteps, t, options_.stopTime, rate,
                      IsVariableStep(settings_.kind) ? settings_.maxStep : settings_.fixedStep);
}

// Inline in the step loop; what ends the run is out of line.
inline void Simulation::Engine::CheckContinue(double t) const {
  if (options_.stopRequest != nullptr && options_.stopRequest->load(std::memory_order_relaxed)) [[unlikely]] {
    ThrowInterrupted(t);
  }
  if (stats_.majorSteps >= options_.maxMajorSteps) [[unlikely]] ThrowWorkLimit(t);
}

void Simulation::Engine::ThrowInterrupted(double t) const { throw Interrupted(t, options_.stopTime); }

inline void Simulation::Engine::CountEvent(double t, Cause cause) {
  if (cause == Cause::kRoot || cause == Cause::kLeftZero) [[unlikely]]
    CountZeroCrossing(t);
}

void Simulation::Engine::CountZeroCrossing(double t) {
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

Simulation::Engine::Engine(BlockSetup setup, const SimulationOptions& options, Recorder& recorder)
    : setup_(std::move(setup)), options_(options), recorder_(recorder) {
  ResolveSettings();
  Register();

  y_.assign(block_->states().begin(), block_->states().end());
  yNew_ = scratch_ = gridStates_ = y_;
  ode_ = std::make_unique<BlockOde>(*block_, stats_.derivativeEvaluations);
  recentSteps_ = RecentSteps(setup_.inputs.size(), static_cast<std::size_t>(ode_->signalCount()),
                             static_cast<std::size_t>(table_->size()));
  seenBefore_.assign(static_cast<std::size_t>(ode_->signalCount()), 0.0);
  found_.assign(static_cast<std::size_t>(ode_->signalCount()), 0);
  target_ = options_.startTime;
  BeginMajorStep(options_.startTime, Cause::kStart, false);
}

Simulation::Engine::~Engine() = default;

void Simulation::Engine::End() {
  finished_ = true;
  block_->Terminate();
}

void Simulation::Engine::AdvanceTo(double target) {
  CompletePausedStep();
  if (!solver_) solver_ = MakeSolver(SolverSetup{settings_, ode_->stateCount(), ode_->signalCount(), t_}, *ode_, y_);
  target_ = target;
  // A time event within one instant of the target is the pause (NextTimeEvent).
  int idleSteps = 0;  // solver steps in a row that did not move the time
  for (;;) {
    CheckContinue(t_);
    const double te = NextTimeEvent();
    if (needsReset_) {
      solver_->Reset(t_, y_);
      ++stats_.solverResets;
    }
    solver_->SetStopTime(te);
    const StepResult result = solver_->Step(yNew_);
    ode_->ApplyHolds(yNew_);

    double tNew = result.end == StepEnd::kStopTime ? te : result.t;
    Cause cause = result.end == StepEnd::kRoot       ? Cause::kRoot
                  : result.end == StepEnd::kStopTime ? Cause::kStopTime
                                                     : Cause::kStep;
    if (!(tNew > t_)) [[unlikely]] {
      // A step shorter than the rounding of t (a solver's first step far
      // from t = 0) passes no time: it is no major step, and the solver goes
      // on from where it stands. A root there would be the root finder's fault.
      if (cause != Cause::kStep) {
        throw SimulationError("the solver located a zero crossing at t = " + FormatNumber(tNew) +
                              ", not after the step's start " + FormatNumber(t_));
      }
      if (++idleSteps > kMaxIdleSteps) {
        throw SimulationError("the solver's steps no longer move the time at t = " + FormatNumber(t_) +
                              ": they are below the rounding of times this large");
      }
      needsReset_ = false;
      continue;
    }
    idleSteps = 0;
    if (cause == Cause::kRoot) {
      solver_->RootsFound(found_);
      const auto first = std::find_if(found_.begin(), found_.end(), [](int f) { return f != 0; });
      lastSignal_ = first == found_.end() ? -1 : static_cast<int>(first - found_.begin());
    }
    cause = FindDeparture(t_, tNew, cause);
    // A step that ends within one instant of the time event is that event.
    if (te - tNew <= instant_) {
      if (cause == Cause::kStep && tNew != te) cause = Cause::kShortOfEvent;
      tNew = te;
    }

    const bool seenKnown = cause == Cause::kStep && (endEvaluated_ || ode_->EvaluatedAt(yNew_));
    if (seenKnown) ode_->PrepareSignals();
    std::swap(y_, yNew_);
    CountEvent(tNew, cause);
    if (grid_) RecordGridRowsBefore(tNew);
    BeginMajorStep(tNew, cause, seenKnown);
    if (tNew >= target_) return;
    CompletePausedStep();
  }
}

}  // namespace sim
