// plantsim.Simulation: one run of a scenario that Python advances, paused in a major step where asked.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "python/src/initialised.h"
#include "python/src/interrupts.h"
#include "python/src/run_result.h"
#include "python/src/signal_names.h"
#include "scenario/logged_signals.h"
#include "scenario/scenario_setup.h"
#include "sim/row_log.h"
#include "sim/simulation.h"

namespace python_api {

class SteppedSimulation {
 public:
  // Starts the run: registers and starts the block and pauses at the start time.
  explicit SteppedSimulation(std::shared_ptr<const scenario::PreparedScenario> prepared);
  SteppedSimulation(const SteppedSimulation&) = delete;
  SteppedSimulation& operator=(const SteppedSimulation&) = delete;

  // A new run of the same scenario.
  std::unique_ptr<SteppedSimulation> Restart() const;

  sim::Simulation& engine() { return *simulation_; }
  const sim::Simulation& engine() const { return *simulation_; }
  const sim::SimulationOptions& options() const { return options_; }
  const scenario::PreparedScenario& prepared() const { return *prepared_; }
  const SignalNames& inputs() const { return inputs_; }
  const SignalNames& outputs() const { return outputs_; }
  const SignalNames& states() const { return states_; }

  // The input element named `name` ("rotor_e_cmd", "name[i]" of a wider port); KeyError otherwise.
  std::size_t InputElement(const std::string& name) const;
  // A dict of input names and numbers as elements and values; KeyError or TypeError otherwise.
  using InputValues = std::vector<std::pair<std::size_t, double>>;
  InputValues InputValuesOf(pybind11::handle values) const;
  // The same into `elements`, cleared first and its storage kept: a closed loop reads one dict a hit.
  void InputValuesOf(pybind11::handle values, InputValues& elements) const;

  // Raises RuntimeError while the engine is advancing: Python code that runs
  // then (a signal handler, another thread while the engine waits for the
  // GIL) cannot drive or evaluate the block mid-step.
  void CheckIdle() const;

  // A closed loop holds the simulation for its whole run. The calls that
  // drive it (SetInput, AdvanceTo, Stop, Finish) then raise RuntimeError
  // unless they come through the hold: neither another thread nor the
  // controller itself can move it between the loop's hits. Reading it, and
  // linearizing at the pause, stay open.
  class LoopHold {
   public:
    explicit LoopHold(SteppedSimulation& simulation);  // RuntimeError if a loop holds it already
    ~LoopHold() { simulation_.heldByLoop_ = false; }
    LoopHold(const LoopHold&) = delete;
    LoopHold& operator=(const LoopHold&) = delete;

    void SetInput(std::size_t element, double value);
    void AdvanceTo(double t);
    RunResult Stop();

   private:
    template <class Call>
    auto Through(Call&& call);
    SteppedSimulation& simulation_;
  };

  // The engine's calls, with a refused call (a time not after the pause, an
  // input of a finished run) raised as ValueError and a Ctrl-C as
  // KeyboardInterrupt. A failure while advancing ends the run; its rows stay.
  void SetInput(std::size_t element, double value);
  void AdvanceTo(double t);
  // Completes the paused step and terminates the block; the log is handed
  // over to the result without a copy.
  RunResult Stop();
  // Runs on to the stop time, then Stop().
  RunResult Finish();
  // The rows recorded so far: after Finish (or a failure) the run's whole
  // log, before it a copy.
  RunResult Result();

 private:
  template <class Call>
  void Engine(Call&& call);

  std::shared_ptr<const scenario::PreparedScenario> prepared_;
  sim::SimulationOptions options_;
  InterruptCheck interrupts_;
  scenario::LoggedSignals logged_;  // what log_ holds of each row
  sim::RowLog log_;
  std::unique_ptr<sim::Simulation> simulation_;
  SignalNames inputs_, outputs_, states_;
  std::unordered_map<std::string, std::size_t> inputElements_;
  std::optional<RunResult> finished_;  // the whole log, once the run has ended
  bool advancing_ = false;            // inside an engine call
  bool heldByLoop_ = false;           // a LoopHold exists
  bool loopCalling_ = false;          // the call comes through it
};

}  // namespace python_api

// An object made with __new__ and never initialised is refused (initialised.h).
template <>
class pybind11::detail::type_caster<python_api::SteppedSimulation>
    : public python_api::InitialisedCaster<python_api::SteppedSimulation> {};
