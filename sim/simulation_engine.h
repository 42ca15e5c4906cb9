// The solver loop behind sim::Simulation (and so behind sim::Simulate):
// registration, major steps split at the pause, solver steps, events.
// Private to the engine: front ends use sim/simulation.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/engine.h"
#include "sim/output_grid.h"
#include "sim/sample_times.h"
#include "sim/simulation.h"
#include "sim/work_limit.h"

namespace sim {

class BlockOde;
class Solver;

class Simulation::Engine {
 public:
  // Starts the block and takes the first major step as far as the pause.
  Engine(BlockSetup setup, const SimulationOptions& options, Recorder& recorder);
  ~Engine();

  double time() const { return t_; }
  std::span<const double> outputs() const { return outputs_; }
  std::span<const double> states() const { return y_; }
  const BlockLayout& layout() const { return layout_; }
  const Statistics& statistics() const { return stats_; }
  std::size_t inputCount() const { return inputSlots_.size(); }
  double stopTime() const { return options_.stopTime; }
  host::BlockInstance& block() { return *block_; }
  bool finished() const { return finished_; }

  // The caller has checked `element` and `t`; see Simulation.
  void SetInput(std::size_t element, double value);
  void AdvanceTo(double t);
  void CompletePausedStep();
  // Ends the run: the block is terminated; nothing reaches it any more.
  void End();
  // Times closer than this are one instant of the run.
  double instant() const { return instant_; }

 private:
  // Why a major step happens. kShortOfEvent: a solver step ended within one
  // instant before the time event, so the major step is that event's, while
  // the solver stands where its step ended; it restarts at the event.
  enum class Cause { kStart, kStep, kStopTime, kShortOfEvent, kRoot, kLeftZero };

  // What the paused major step found before the pause, for its completion.
  struct PausedStep {
    Cause cause = Cause::kStart;
    bool seenKnown = false;     // the block's signals are still those the root finder saw where the step ended
    bool discreteHit = false;   // a discrete task hit
    bool breakpoint = false;    // a source's breakpoint took effect
    bool pause = false;         // at the target of an AdvanceTo
    bool inputsJumped = false;  // an input changed in this major step
    bool inputsSet = false;     // the caller held an input at the pause
    int firstSetElement = -1;   // the first element it held
  };

  void ResolveSettings();
  void Register();
  void ConnectPorts();
  void BuildSampleTimes();
  // A discrete rate must be resolved and its hits over the run countable.
  void CheckRate(SampleTime rate, const std::string& owner) const;
  void CheckWork() const;
  void CountStep();
  [[noreturn]] void ThrowWorkLimit(double t) const;
  [[noreturn]] void ThrowInterrupted(double t) const;
  // Between two major steps: a stop request or the work limit ends the run.
  void CheckContinue(double t) const;
  double NextTimeEvent() const;
  // Sets endEvaluated_ when the last evaluation is at the step's end, yNew_.
  Cause FindDeparture(double tStart, double& tEnd, Cause cause);
  void CountEvent(double t, Cause cause);
  void CountZeroCrossing(double t);  // CountEvent's count and chatter limit
  bool AdvanceBreakpoints(double t);
  [[gnu::noinline]] bool TakeBreakpoints(double t);  // AdvanceBreakpoints where one is due
  void FindEarliestBreakpoint();
  bool ReadInputs();
  void GatherOutputs();
  // The grid's rows inside the solver's last step, before the major step at t.
  void RecordGridRowsBefore(double t);
  // One row to the recorder at t; the inputs are the values the block last
  // read (held until the next major step).
  void RecordRow(double t);
  // The major step at t up to the pause: hits, breakpoints, inputs, the block's outputs.
  void BeginMajorStep(double t, Cause cause, bool seenKnown);

  BlockSetup setup_;
  const SimulationOptions options_;
  Recorder& recorder_;
  Statistics stats_;

  SolverSettings settings_;
  double instant_ = 0.0;      // events this close are one instant
  double burstWindow_ = 0.0;  // events this close count towards the chatter limit

  std::unique_ptr<host::BlockInstance> block_;
  BlockLayout layout_;  // what the block registered, sample times included
  bool hasUpdate_ = false;
  std::optional<SampleTimeTable> table_;
  std::optional<HitSchedule> hits_;
  std::unique_ptr<bool[]> taskHits_;
  std::size_t firstDiscreteTask_ = 0;   // the table's discrete tasks follow the others
  std::vector<int> sourceTasks_;         // task of each source's own rate; -1: none
  std::vector<std::size_t> sampledSources_;  // the sources with a rate of their own
  std::vector<const double*> outputElements_;  // every element of the block's output buffers, ports in order
  std::vector<double*> inputSlots_;      // element of the block's inputs fed by each source
  std::vector<double> inputValues_;      // what the block last read
  std::vector<double> readTimes_;        // time at which each source is read in this major step
  std::vector<double> nextBreakpoints_;  // pending breakpoint of each source
  double earliestBreakpoint_ = 0.0;      // the least of them (FindEarliestBreakpoint)
  int firstBreakpointSource_ = -1;       // of the last AdvanceBreakpoints that found one
  std::vector<double> outputs_;          // the block's outputs, flattened
  std::optional<OutputGrid> grid_;       // the rows' times, when the run logs on a grid
  std::vector<double> gridStates_;       // the interpolated states of a grid row

  std::unique_ptr<BlockOde> ode_;  // after block_: it refers to it
  std::unique_ptr<Solver> solver_;  // after ode_: it calls it; made when the first major step completes
  std::vector<double> y_, yNew_, scratch_;
  std::vector<double> seenBefore_;
  std::vector<int> found_;  // the signals of a root return
  bool needsReset_ = false;
  bool endEvaluated_ = false;

  double t_ = 0.0;       // of the paused (or last) major step
  double target_ = 0.0;  // where the current AdvanceTo pauses
  PausedStep paused_;
  bool finished_ = false;

  double burstStart_ = 0.0;
  int burstEvents_ = 0;
  int lastSignal_ = -1;

  RecentSteps recentSteps_;  // the work limit's count of causes
};

}  // namespace sim
