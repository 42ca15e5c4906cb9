// A simulation its caller advances: the engine of sim::Simulate, paused in a
// major step wherever the caller asks, so that a controller of the caller's
// own (Python, Octave, C++) can read the block's outputs there and set inputs
// that take effect at that instant, exactly as the command's sampled PID does.
//
// Simulate(setup, options, recorder) is this object constructed, advanced to
// the stop time and finished: the two give the same log, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "sim/block_layout.h"
#include "sim/engine.h"

namespace host {
class BlockInstance;
}

namespace sim {

class Simulation {
 public:
  // Registers and starts the block and takes the major step at the start
  // time as far as the pause. Throws as Simulate does. `options` and
  // `recorder` must outlive the object.
  Simulation(BlockSetup setup, const SimulationOptions& options, Recorder& recorder);
  ~Simulation();  // terminates the block if it was started
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  // The pause: the major step at time(), after the block's outputs with the
  // inputs held so far, before sampled sources take their new values, the
  // step's log row is recorded and the block's update runs.
  double time() const;
  std::span<const double> outputs() const;  // ports in order, flattened
  std::span<const double> states() const;   // the block's continuous states
  const BlockLayout& layout() const;        // what the block registered, sample times included
  const Statistics& statistics() const;
  bool finished() const;

  // Holds input element `element` (ports in order, flattened) at `value`
  // from the pause on, in place of its source. It takes effect in the paused
  // major step as a sampled controller's output does at its hit: the block's
  // outputs are computed again before the row is recorded, and the solver
  // restarts there.
  void SetInput(std::size_t element, double value);

  // Completes the paused major step, runs to t with every event, hit and
  // reset handled as in Simulate, and pauses in the major step at t. t must
  // lie after time() and not after the stop time.
  void AdvanceTo(double t);

  // Completes the paused major step (its row recorded) and terminates the
  // block. Nothing can be advanced after it.
  void Finish();

  // The driven block, for evaluations at an operating point (linearization).
  host::BlockInstance& block();

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

// Hit k of a sample time: offset + k * period, counted, never accumulated,
// as the engine counts the hits of its sample times, so that a caller that
// advances to these instants lands where the engine's own sampled sources
// (the command's PID: offset 0) would.
double SampleInstant(SampleTime rate, std::int64_t k);

}  // namespace sim
