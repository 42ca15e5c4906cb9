// The simulation engine's public interface: run one block from start to stop time.
//
// The engine drives any block module through host::BlockInstance the way a
// variable-step block-diagram simulator does: major steps on every sample hit,
// input breakpoint and located zero crossing; minor steps inside the solver.
// It knows nothing of which block it drives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/block_library.h"
#include "host/mx_handle.h"

namespace host {
class BlockInstance;
}

namespace sim {

enum class SolverKind { kOde45, kOde23, kBdf, kOde1, kOde4 };

struct SolverSettings {
  SolverKind kind = SolverKind::kOde45;
  double relativeTolerance = 1e-3;
  double absoluteTolerance = 1e-6;
  double maxStep = 0.0;    // 0: (stop - start) / 50
  double fixedStep = 0.0;  // fixed-step solvers; 0: (stop - start) / 50
};

// A sample time: period 0 is continuous; offset 1 with period 0 is continuous
// but fixed in minor steps.
struct SampleTime {
  double period = 0.0;
  double offset = 0.0;
};

// What feeds one element of one input port. Values are read in major steps only.
class Source {
 public:
  virtual ~Source() = default;

  // The value from time t on (held until the next major step).
  virtual double Value(double t) = 0;

  // The first time strictly after t where the value jumps; the engine lands a
  // major step there (a time event). nullopt: no more jumps.
  virtual std::optional<double> NextBreakpointAfter(double t) const {
    (void)t;
    return std::nullopt;
  }

  // How many breakpoints NextBreakpointAfter gives in (from, to], leaving out
  // those that are hits of Rate() (the engine counts the hits of every rate
  // itself): the engine's estimate of a run's work before it starts. Large
  // counts may be approximate.
  virtual double EventCount(double from, double to) const {
    (void)from;
    (void)to;
    return 0.0;
  }

  // A sampled source (a discrete controller) has a rate of its own, which joins
  // the root's sample-time table; nullopt for sources without one.
  virtual std::optional<SampleTime> Rate() const { return std::nullopt; }

  // Called at each hit of Rate(), after the block's outputs of that major step,
  // with every output element of the block (ports in order, flattened). The
  // engine then reads the inputs again, and if a value changed, calls the
  // block's outputs once more before recording, so a controller's new output
  // reaches the block at the hit itself, not one solver step later.
  virtual void Sample(double t, std::span<const double> blockOutputs) {
    (void)t;
    (void)blockOutputs;
  }
};

// Receives one row per major step, after the block's outputs of that step;
// `states` is empty unless SimulationOptions::recordStates is set.
class Recorder {
 public:
  virtual ~Recorder() = default;
  virtual void Record(double t, std::span<const double> outputs, std::span<const double> states) = 0;
};

struct SimulationOptions {
  double startTime = 0.0;
  double stopTime = 10.0;
  SolverSettings solver;
  bool recordStates = false;
  // Crossings located at one instant, one after another, before the run stops
  // with an error (a chattering model never hangs the engine). Events count as
  // one instant while they lie within 1e-9 of the run's length of the first.
  int maxEventsAtOneInstant = 1000;
  // The most major steps a run may take, the first included: a run whose
  // least number of steps is estimated above it is refused before it starts,
  // and one that reaches it before the stop time ends there (WorkLimitError).
  std::int64_t maxMajorSteps = 100'000'000;
  // Read after each major step but the last; once it holds true the run ends
  // there with Interrupted. Null: never.
  const std::atomic<bool>* stopRequest = nullptr;
  // Called after each major step with its time; empty: not called.
  std::function<void(double)> progress;
  // Called after each major step (outputs and update done) with the block, to
  // look at what the block keeps (tests, diagnostics); empty: not called.
  std::function<void(double t, const host::BlockInstance& block)> inspect;
};

struct Statistics {
  std::int64_t majorSteps = 0;  // the first, at the start time, included
  std::int64_t derivativeEvaluations = 0;  // calls of the block's mdlDerivatives
  std::int64_t zeroCrossingEvents = 0;  // major steps ended by a located crossing or departure from zero
  std::int64_t timeEvents = 0;          // major steps landed on a discrete sample hit or an input breakpoint
  std::int64_t solverResets = 0;        // restarts of the integrator after a major step
};

// A block's own error status (the text exactly as the block set it).
class BlockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A setting the engine cannot run with, or a numerical failure of the solver.
class SimulationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A run that needs more major steps than SimulationOptions::maxMajorSteps:
// refused before it starts, or stopped where it reached the limit.
class WorkLimitError : public SimulationError {
 public:
  // What took most of the recent major steps of a run stopped at the limit.
  enum class Cause {
    kNone,          // refused before the run
    kSolverSteps,   // the solver's own steps: a maximum step too small, or a stiff model
    kInputSource,   // breakpoints of input source index() (input elements, ports in order)
    kZeroCrossing,  // crossings of zero-crossing signal index(), or departures from zero
    kSampleHits,    // hits of task index() of the root's sample-time table, of rate()
  };

  // Before the run: `estimate` is the least number of major steps it needs.
  WorkLimitError(double estimate, std::int64_t limit);
  // At run time, at `time`, after `limit` major steps.
  WorkLimitError(const std::string& what, std::int64_t limit, double time, Cause cause, int index, SampleTime rate);

  // Before the run the estimate, at run time the major steps taken (the limit).
  double estimate() const { return estimate_; }
  std::int64_t limit() const { return limit_; }
  bool atRunTime() const { return atRunTime_; }
  // Where the run stopped (the last major step); at run time only.
  double time() const { return time_; }
  Cause cause() const { return cause_; }
  // Of the source, signal or task; -1 for the other causes.
  int index() const { return index_; }
  // Of kSampleHits.
  SampleTime rate() const { return rate_; }

 private:
  double estimate_;
  std::int64_t limit_;
  bool atRunTime_;
  double time_ = 0.0;
  Cause cause_ = Cause::kNone;
  int index_ = -1;
  SampleTime rate_;
};

// A run ended by SimulationOptions::stopRequest; what() reads
// "interrupted at t = 12.5 of 3600". Not a SimulationError: nothing failed.
class Interrupted : public std::runtime_error {
 public:
  Interrupted(double time, double stopTime);
  // The last major step, recorded.
  double time() const { return time_; }
  double stopTime() const { return stopTime_; }

 private:
  double time_;
  double stopTime_;
};

struct BlockSetup {
  std::shared_ptr<const host::BlockLibrary> library;
  std::vector<host::MxHandle> parameters;
  // One source per input element (ports in order, flattened); the engine
  // checks the count against the block's registration.
  std::vector<std::unique_ptr<Source>> inputs;
  // A block linked into the program (tests, benchmarks), used when `library` is null.
  SFunctionMethods linkedMethods{};
};

// Registers, starts, simulates and terminates the block. Throws BlockError
// with the block's text, Interrupted at a stop request, SimulationError
// (WorkLimitError among them) for everything else.
Statistics Simulate(BlockSetup setup, const SimulationOptions& options, Recorder& recorder);

}  // namespace sim
