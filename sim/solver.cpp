// Choosing a solver adapter, the adapter for systems without states, and shared helpers.
#include "sim/solver.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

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
  if (setup.settings.kind == SolverKind::kBdf) return MakeBdf(setup, system, y0);
  return MakeExplicitRungeKutta(setup, system, y0);
}

const char* SolverName(SolverKind kind) {
  switch (kind) {
    case SolverKind::kOde45:
      return "ode45";
    case SolverKind::kOde23:
      return "ode23";
    case SolverKind::kBdf:
      return "BDF";
    case SolverKind::kOde1:
      return "ode1";
    case SolverKind::kOde4:
      return "ode4";
  }
  return "solver";
}

bool IsVariableStep(SolverKind kind) { return kind != SolverKind::kOde1 && kind != SolverKind::kOde4; }

std::string FormatNumber(double value) {
  // Plain digits for the magnitudes of times and steps (3600, not 3.6e+03).
  const double magnitude = std::fabs(value);
  const bool plain = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16);
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    plain ? std::chars_format::fixed : std::chars_format::scientific);
  return std::string(buffer, result.ptr);
}

std::string FormatRounded(double value) {
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return std::string(buffer, static_cast<std::size_t>(length));
}

void ThrowSolverFailure(const char* solver, const char* what, const double* t, int flag, const std::string& message) {
  std::string text = std::string(solver) + " failed " + what;
  if (t != nullptr) text += " at t = " + FormatNumber(*t);
  text += message.empty() ? " (SUNDIALS flag " + std::to_string(flag) + ")" : ": " + message;
  throw SimulationError(text);
}

}  // namespace sim
