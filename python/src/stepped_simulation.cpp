// The run behind plantsim.Simulation.
#include "python/src/stepped_simulation.h"

#include "python/src/warnings.h"

namespace py = pybind11;

namespace python_api {

SteppedSimulation::SteppedSimulation(std::shared_ptr<const cli::PreparedScenario> prepared)
    : prepared_(std::move(prepared)), options_(cli::OptionsOf(prepared_->scenario)) {
  WarnAbout(prepared_->scenario);
  options_.recordStates = true;
  interrupts_.Attach(options_);
  interrupts_.Guard([&] { simulation_ = std::make_unique<sim::Simulation>(cli::SetupOf(*prepared_), options_, log_); });
  const cli::BlockDescription& description = prepared_->description();
  inputs_ = InputElements(description, simulation_->layout());
  outputs_ = OutputElements(description, simulation_->layout());
  states_ = States(description, simulation_->layout());
  for (std::size_t i = 0; i < inputs_.names.size(); ++i) inputElements_.emplace(inputs_.names[i], i);
}

std::unique_ptr<SteppedSimulation> SteppedSimulation::Restart() const {
  return std::make_unique<SteppedSimulation>(prepared_);
}

std::size_t SteppedSimulation::InputElement(const std::string& name) const {
  const auto found = inputElements_.find(name);
  if (found != inputElements_.end()) return found->second;
  std::string known;
  for (const std::string& input : inputs_.names) known += (known.empty() ? "" : ", ") + input;
  throw py::key_error("no input '" + name + "' (the block's inputs: " + known + ")");
}

template <class Call>
void SteppedSimulation::Engine(Call&& call) {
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
  Engine([&] { simulation_->SetInput(element, value); });
}

void SteppedSimulation::AdvanceTo(double t) {
  Engine([&] { simulation_->AdvanceTo(t); });
}

RunResult SteppedSimulation::Finish() {
  Engine([&] { simulation_->Finish(); });
  return Result();
}

RunResult SteppedSimulation::Result() {
  if (finished_) return *finished_;
  const std::size_t columns = 1 + outputs_.names.size() + states_.names.size();
  if (simulation_->finished()) {
    finished_.emplace(LogArray(log_.Release(), columns), outputs_, states_, simulation_->statistics());
    return *finished_;
  }
  const std::span<const double> rows = log_.values();
  return RunResult(LogArray(std::vector<double>(rows.begin(), rows.end()), columns), outputs_, states_,
                   simulation_->statistics());
}

}  // namespace python_api
