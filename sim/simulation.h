// A simulation its caller advances: the engine of sim::Simulate, paused in a
// major step wherever the caller asks, so that a controller of the caller's
// own (Python, Octave, C++) can read the block's outputs there and set inputs
// that take effect at that instant, exactly as the command's sampled PID does.
//
// Simulate(setup, options, recorder) is this object constructed, advanced to
// the stop time and finished: the two give the same log, bit for bit.
//
// A pause is a time event: the solver lands on it as on a sample hit, so
// pausing where the run has no major step of its own may change the steps
// that follow (by the solver's tolerance). Pauses at the run's own time
// events (sample hits, breakpoints: SampleInstant of a rate) change nothing.
//
// Errors: a call the object cannot take (a time not after time() or beyond
// the stop time, an element that does not exist, anything after the run
// ended) throws SimulationError and changes nothing. A failure while
// advancing (BlockError, SimulationError, Interrupted, WorkLimitError, as
// Simulate throws them) ends the run: the object is finished and the block
// terminated; what was recorded stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "sim/block_layout.h"
#include "sim/engine.h"
#include "sim/sample_times.h"  // SampleInstant: hit k of a rate, where a caller advances to

namespace host {
class BlockInstance;
}

namespace sim {

class Simulation {
 public:
  // Registers and starts the block and takes the major step at the start
  // time as far as the pause. Throws as Simulate does. `options` are
  // copied; `recorder` must outlive the object.
  Simulation(BlockSetup setup, const SimulationOptions& options, Recorder& recorder);
  ~Simulation();  // terminates the block if it was started
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  // The pause: the major step at time(), after the block's outputs with the
  // inputs held so far, before sampled sources take their new values, the
  // step's log row is recorded and the block's update runs. After Finish
  // (or a failure), the last major step, completed. The spans are valid
  // until the next AdvanceTo or Finish; outputs() are those computed before
  // any SetInput of this pause.
  double time() const;
  std::span<const double> outputs() const;  // ports in order, flattened
  std::span<const double> states() const;   // the block's continuous states
  const BlockLayout& layout() const;        // what the block registered, sample times included
  const Statistics& statistics() const;  // of the completed major steps: the paused one not yet
  bool finished() const;

  // Holds input element `element` (ports in order, flattened) at `value`
  // from the pause on, in place of its source. It takes effect in the paused
  // major step as a sampled controller's output does at its hit: if the
  // value differs (in a bit) from what the block read, its outputs are
  // computed again before the row is recorded and the solver restarts
  // there. A pause with a SetInput counts as a time event. The replaced
  // source's rate, if it had one, stays in the sample-time table.
  // A controller with a one-sample computation delay sets, at each hit, the
  // value it computed at the hit before: the command's PID does the same.
  void SetInput(std::size_t element, double value);

  // Completes the paused major step, runs to t with every event, hit and
  // reset handled as in Simulate, and pauses in the major step at t. t must
  // lie after time() by more than the run's time resolution (events closer
  // than it are one instant: a hit that close to t is taken at t) and not
  // after the stop time; a t within that resolution of the stop time pauses
  // at the stop time.
  void AdvanceTo(double t);

  // Completes the paused major step (its row recorded) and terminates the
  // block. Nothing can be advanced after it; a second Finish throws.
  void Finish();

  // The driven block, for evaluations at an operating point (linearization),
  // while paused; SimulationError once finished. The run goes on as
  // Simulate's only if the evaluations leave the block's memory as they
  // found it (sim::Linearize restores it).
  host::BlockInstance& block();

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace sim
