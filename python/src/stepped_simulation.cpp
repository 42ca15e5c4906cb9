// The run behind plantsim.Simulation.
#include "python/src/stepped_simulation.h"

#include <stdexcept>

#include "python/src/arguments.h"
#include "python/src/warnings.h"
#include "scenario/stepping_checks.h"

namespace py = pybind11;

namespace python_api {

// Runs one prepared scenario in steps that Python drives. Construction builds the engine, which
// logs its rows into log_, then the tables that turn signal names into element indices. The calls
// that move the engine pass through Engine, which refuses re-entry and any caller a closed loop's
// hold shuts out. LoopHold marks its own calls with loopCalling_ so that they get past that check.
// Result copies the log while the run is open and takes it over once the run has ended.
SteppedSimulation::SteppedSimulation(std::shared_ptr<const scenario::PreparedScenario> prepared)
    : prepared_(std::move(prepared)),
      options_(scenario::OptionsOf(prepared_->scenario)),
      // The inputs and the states are logged unless output.signals chooses.
      logged_(prepared_->description(), prepared_->scenario.output.signals, true, true) {
  // Warnings come first: one that the filters turn into an error throws here, before any engine
  // exists.
  WarnAbout(prepared_->scenario);
  // Both flags must be in options_ before the engine is built from it below.
  options_.recordInputs = logged_.recordInputs();
  options_.recordStates = logged_.recordStates();
  interrupts_.Attach(options_);
  interrupts_.Guard([&] {
    simulation_ = std::make_unique<sim::Simulation>(scenario::SetupOf(*prepared_), options_, logged_.Into(log_));
  });
  const scenario::BlockDescription& description = prepared_->description();
  inputs_ = scenario::InputElements(description, simulation_->layout());
  outputs_ = scenario::OutputElements(description, simulation_->layout());
  states_ = scenario::StateElements(description, simulation_->layout());
  for (std::size_t i = 0; i < inputs_.names.size(); ++i) inputElements_.emplace(inputs_.names[i], i);
}

std::unique_ptr<SteppedSimulation> SteppedSimulation::Restart() const {
  return std::make_unique<SteppedSimulation>(prepared_);
}

std::size_t SteppedSimulation::InputElement(const std::string& name) const {
  const auto found = inputElements_.find(name);
  // Only a name missing from the map gets as far as IndexOf, which is given "input" as the kind of
  // name looked for.
  return found != inputElements_.end() ? found->second : IndexOf(inputs_, name, "input");
}

SteppedSimulation::InputValues SteppedSimulation::InputValuesOf(py::handle values) const {
  InputValues elements;
  InputValuesOf(values, elements);
  return elements;
}

void SteppedSimulation::InputValuesOf(py::handle values, InputValues& elements) const {
  if (!PyDict_Check(values.ptr())) {
    throw py::type_error("input values are a dict of input names and numbers, not a " + TypeName(values));
  }
  elements.clear();
  // A bad entry throws midway and leaves the earlier ones in `elements`, so the caller must not
  // use them then. Nothing has reached the engine yet.
  for (auto [name, value] : py::reinterpret_borrow<py::dict>(values)) {
    const std::size_t element = InputElement(TextOf(name, "an input name"));
    // A float is read as it is, the name for RealOf's message made only for another type.
    const double number = PyFloat_Check(value.ptr()) ? PyFloat_AS_DOUBLE(value.ptr())
                                                     : RealOf(value, "input '" + inputs_.names[element] + "'");
    scenario::CheckCommand(inputs_.names[element], number);
    elements.emplace_back(element, number);
  }
}

void SteppedSimulation::CheckIdle() const {
  if (advancing_) {
    throw std::runtime_error("the simulation is advancing: nothing can drive or evaluate it before it pauses");
  }
}

template <class Call>
void SteppedSimulation::Engine(Call&& call) {
  CheckIdle();
  if (heldByLoop_ && !loopCalling_) {
    throw std::runtime_error("the simulation is run by closed_loop: only the loop drives it until it returns");
  }
  // Set only after both refusals: a re-entrant call that got as far as Idle would clear the flag
  // of the call still under way.
  advancing_ = true;
  const struct Idle {
    bool& advancing;
    ~Idle() { advancing = false; }
  } idle{advancing_};
  // Taken before the call, because finished() afterwards cannot tell a run that had already ended
  // from one this call ended. False before and true after is a failed step, rethrown as it is; the
  // other combinations become ValueError.
  const bool finishedBefore = simulation_->finished();
  try {
    interrupts_.Guard(call);
  } catch (const sim::SimulationError& error) {
    // A call the engine refused changes nothing; one that failed ended the run.
    if (finishedBefore || !simulation_->finished()) throw py::value_error(error.what());
    throw;
  }
}

void SteppedSimulation::SetInput(std::size_t element, double value) {
  // at() throws std::out_of_range for an index past the inputs, before the engine is touched.
  scenario::CheckCommand(inputs_.names.at(element), value);
  Engine([&] { simulation_->SetInput(element, value); });
}

void SteppedSimulation::AdvanceTo(double t) {
  Engine([&] { simulation_->AdvanceTo(t); });
}

RunResult SteppedSimulation::Stop() {
  Engine([&] { simulation_->Finish(); });
  return Result();
}

RunResult SteppedSimulation::Finish() {
  // A run paused at or past the stop time skips the advance, since a time not after the pause is
  // refused: paused at 5 with stopTime 5, it goes straight to Stop.
  if (!simulation_->finished() && simulation_->time() < options_.stopTime) AdvanceTo(options_.stopTime);
  return Stop();
}

SteppedSimulation::LoopHold::LoopHold(SteppedSimulation& simulation) : simulation_(simulation) {
  simulation_.CheckIdle();
  if (simulation_.heldByLoop_) throw std::runtime_error("the simulation is run by closed_loop already");
  // Set last: a constructor that throws runs no destructor, so a refused second hold leaves the
  // first one's flag standing.
  simulation_.heldByLoop_ = true;
}

template <class Call>
auto SteppedSimulation::LoopHold::Through(Call&& call) {
  // Raised for the span of one call and lowered by Done even when the call throws, so that between
  // hits Engine again refuses whoever does not come through the hold.
  simulation_.loopCalling_ = true;
  const struct Done {
    bool& calling;
    ~Done() { calling = false; }
  } done{simulation_.loopCalling_};
  return call();
}

void SteppedSimulation::LoopHold::SetInput(std::size_t element, double value) {
  Through([&] { simulation_.SetInput(element, value); });
}

void SteppedSimulation::LoopHold::AdvanceTo(double t) {
  Through([&] { simulation_.AdvanceTo(t); });
}

RunResult SteppedSimulation::LoopHold::Stop() {
  return Through([&] { return simulation_.Stop(); });
}

RunResult SteppedSimulation::Result() {
  // The log has been handed over by the first call after the end, so later calls must answer from
  // the stored result.
  if (finished_) return *finished_;
  const SignalNames& outputs = logged_.kept(scenario::SignalKind::kOutput);
  const SignalNames& inputs = logged_.kept(scenario::SignalKind::kInput);
  const SignalNames& states = logged_.kept(scenario::SignalKind::kState);
  // One column more than the kept signals: 2 outputs, 1 input and 3 states give 1 + 2 + 1 + 3 = 7.
  const std::size_t columns = 1 + outputs.names.size() + inputs.names.size() + states.names.size();
  if (simulation_->finished()) {
    finished_.emplace(LogArray(log_, columns), outputs, inputs, states, simulation_->statistics());
    return *finished_;
  }
  // A copy, because the engine goes on adding rows to log_.
  return RunResult(LogCopy(log_, columns), outputs, inputs, states, simulation_->statistics());
}

}  // namespace python_api
