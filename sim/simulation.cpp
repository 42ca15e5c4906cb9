// The stepping interface over the engine's loop, and Simulate as one run of it.
#include "sim/simulation.h"

#include <cmath>
#include <string>

#include "host/host_error.h"
#include "sim/simulation_engine.h"
#include "sim/time_scale.h"

namespace sim {

namespace {

// The host's refusals reach the caller as the engine's own errors.
template <class Call>
decltype(auto) AsSimulationError(Call&& call) {
  try {
    // Other exceptions pass through unchanged; of a HostError only the message survives.
    return call();
  } catch (const host::HostError& error) {
    throw SimulationError(error.what());
  }
}

// A failure while the engine advances leaves it mid-step: the run ends there.
template <class Loop, class Call>
void EndingOnFailure(Loop& loop, Call&& call) {
  try {
    // Translated inside this try, so a host refusal leaves as a SimulationError, and the loop is
    // ended before any exception reaches the caller.
    AsSimulationError(call);
  } catch (...) {
    loop.End();
    throw;
  }
}

}  // namespace

// A failure here needs no End(): the engine was never built, so there is no object left to mark
// finished.
Simulation::Simulation(BlockSetup setup, const SimulationOptions& options, Recorder& recorder)
    : engine_(AsSimulationError([&] { return std::make_unique<Engine>(std::move(setup), options, recorder); })) {}

// The block's instance terminates it as it goes (mdlTerminate, if not yet).
Simulation::~Simulation() = default;

// These accessors also answer after the run has ended, because engine_ is kept until this object
// is destroyed.
double Simulation::time() const { return engine_->time(); }
std::span<const double> Simulation::outputs() const { return engine_->outputs(); }
std::span<const double> Simulation::states() const { return engine_->states(); }
const BlockLayout& Simulation::layout() const { return engine_->layout(); }
const Statistics& Simulation::statistics() const { return engine_->statistics(); }
bool Simulation::finished() const { return engine_->finished(); }

void Simulation::SetInput(std::size_t element, double value) {
  if (engine_->finished()) throw SimulationError("the simulation has finished: no input can be set any more");
  const std::size_t count = engine_->inputCount();
  if (element >= count) {
    throw SimulationError("input element " + std::to_string(element) + " does not exist: the block has " +
                          std::to_string(count) + " input element" + (count == 1 ? "" : "s"));
  }
  engine_->SetInput(element, value);
}

void Simulation::AdvanceTo(double t) {
  // The refusal's text is made only for a refusal: this runs at every pause of a closed loop.
  const auto refuse = [t](const std::string& reason) {
    throw SimulationError("cannot advance to t = " + FormatNumber(t) + ": " + reason);
  };
  if (engine_->finished()) refuse("the simulation has finished");
  const double now = engine_->time();
  const double stop = engine_->stopTime();
  if (std::isnan(t)) refuse("not a time");
  if (!(t > now)) refuse("it is not after the paused time " + FormatNumber(now));
  if (t > stop) refuse("it is after the stop time " + FormatNumber(stop));
  if (t - now <= engine_->instant()) {
    refuse("it lies within the time resolution of this run (" + FormatRounded(engine_->instant()) +
           " s) of the paused time " + FormatNumber(now));
  }
  EndingOnFailure(*engine_, [&] { engine_->AdvanceTo(t); });
}

void Simulation::Finish() {
  if (engine_->finished()) throw SimulationError("the simulation has already finished");
  // The stop time need not have been reached: the paused step is completed wherever it lies. If
  // that fails, the run has already been ended and End() below is skipped.
  EndingOnFailure(*engine_, [&] { engine_->CompletePausedStep(); });
  engine_->End();
}

host::BlockInstance& Simulation::block() {
  if (engine_->finished()) throw SimulationError("the simulation has finished: its block is terminated");
  return engine_->block();
}

Statistics Simulate(BlockSetup setup, const SimulationOptions& options, Recorder& recorder) {
  Simulation simulation(std::move(setup), options, recorder);
  simulation.AdvanceTo(options.stopTime);
  simulation.Finish();
  // Read after Finish(), since the step paused at the stop time is counted only once completed;
  // returned by value because the engine goes away with the local object.
  return simulation.statistics();
}

}  // namespace sim
