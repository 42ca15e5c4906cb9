// Choosing a solver adapter, and the adapter for systems without states.
#include "sim/solver.h"

#include <algorithm>

#include "sim/solver_table.h"

namespace sim {

namespace {

// Nothing to integrate: the step only advances time, at most by the maximum
// step (the fixed step of a fixed-step solver), so that the block still sees
// regular major steps.
class Stateless final : public Solver {
 public:
  explicit Stateless(const SolverSetup& setup)
      : t_(setup.t0),
        step_(IsVariableStep(setup.settings.kind) ? setup.settings.maxStep : setup.settings.fixedStep) {}

  void Reset(double t, std::span<const double> /*y*/) override { t_ = t; }
  void SetStopTime(double t) override { stopTime_ = t; }

  StepResult Step(std::span<double> /*y*/) override {
    const double next = t_ + step_;
    if (next >= stopTime_) {
      t_ = stopTime_;
      return {StepEnd::kStopTime, t_};
    }
    t_ = next;
    return {StepEnd::kStep, t_};
  }

  void Interpolate(double /*t*/, std::span<double> /*y*/) override {}
  void RootsFound(std::span<int> found) override { std::fill(found.begin(), found.end(), 0); }

 private:
  double t_;
  double step_;
  double stopTime_ = 0.0;
};

}  // namespace

std::unique_ptr<Solver> MakeStateless(const SolverSetup& setup) { return std::make_unique<Stateless>(setup); }

std::unique_ptr<Solver> MakeSolver(const SolverSetup& setup, OdeSystem& system, std::span<const double> y0) {
  if (setup.stateCount == 0) return MakeStateless(setup);
  return InfoOf(setup.settings.kind).makeAdapter(setup, system, y0);
}

}  // namespace sim
