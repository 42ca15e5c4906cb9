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
#include <vector>

#include "host/block_library.h"
#include "host/mx_handle.h"
#include "sim/block_layout.h"
#include "sim/errors.h"
#include "sim/types.h"

namespace host {
class BlockInstance;
}

namespace sim {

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

// Receives one row per major step, after the block's outputs of that step,
// or one per grid time (SimulationOptions::outputInterval), in time order.
// `inputs` are the values the block read in that step (every input element,
// ports in order, flattened; a sampled source's new value at its hit
// included), empty unless SimulationOptions::recordInputs is set; `states`
// is empty unless SimulationOptions::recordStates is set.
class Recorder {
 public:
  virtual ~Recorder() = default;
  virtual void Record(double t, std::span<const double> outputs, std::span<const double> inputs,
                      std::span<const double> states) = 0;
};

struct SimulationOptions {
  double startTime = 0.0;
  double stopTime = 10.0;
  SolverSettings solver;
  bool recordInputs = false;
  bool recordStates = false;
  // 0: a row at every major step. Else rows at start + k * outputInterval
  // and at the stop time only, from the solver's interpolant between major
  // steps, the steps themselves unchanged; a major step within the run's
  // time resolution of a grid time gives that row (at the grid time).
  double outputInterval = 0.0;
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

struct BlockSetup {
  std::shared_ptr<const host::BlockLibrary> library;
  std::vector<host::MxHandle> parameters;
  // One source per input element (ports in order, flattened); the engine
  // checks the count against the block's registration.
  std::vector<std::unique_ptr<Source>> inputs;
  // A block linked into the program (tests, benchmarks), used when `library` is null.
  SFunctionMethods linkedMethods{};
  // Called once the block has registered its sizes and ports (mdlInitializeSizes
  // succeeded; no sample times yet), before the engine checks anything of it
  // or starts it: where the caller compares the block with what it expects
  // and adds to `inputs` the sources the block's port widths call for.
  // Empty: not called.
  std::function<void(const BlockLayout& layout, std::vector<std::unique_ptr<Source>>& inputs)> registered;
};

// Registers, starts, simulates and terminates the block: a sim::Simulation
// (sim/simulation.h) advanced to the stop time in one call. Throws BlockError
// with the block's text, Interrupted at a stop request, SimulationError
// (WorkLimitError among them) for everything else.
Statistics Simulate(BlockSetup setup, const SimulationOptions& options, Recorder& recorder);

}  // namespace sim
