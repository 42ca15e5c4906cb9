// The solver interface the engine steps with, and the system it integrates.
//
// One solver step is one major step of the engine. Every adapter keeps the
// lifecycle of its SUNDIALS integrator (create, tolerances, options, root
// functions, step, interpolate, reset, free) behind this one shape.
#pragma once

#include <exception>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "sim/engine.h"

namespace sim {

// What the solver integrates: the derivatives of the state and the root
// functions whose sign changes end a step. Both may throw; the adapters carry
// the exception across SUNDIALS and rethrow it from Step().
class OdeSystem {
 public:
  virtual ~OdeSystem() = default;
  virtual void Derivatives(double t, std::span<const double> y, std::span<double> dydt) = 0;
  virtual void Roots(double t, std::span<const double> y, std::span<double> g) = 0;
};

enum class StepEnd {
  kStep,      // an ordinary step
  kRoot,      // stopped where a root function changed sign (or reached zero)
  kStopTime,  // reached the stop time exactly
};

struct StepResult {
  StepEnd end = StepEnd::kStep;
  double t = 0.0;
};

class Solver {
 public:
  virtual ~Solver() = default;

  // Restarts from (t, y), keeping the step size the solver had reached.
  virtual void Reset(double t, std::span<const double> y) = 0;
  // The step ends at `t` at the latest. Valid until the next Reset or until reached.
  virtual void SetStopTime(double t) = 0;
  // Takes one step; `y` receives the state at the returned time.
  virtual StepResult Step(std::span<double> y) = 0;
  // The state at `t` inside the last step.
  virtual void Interpolate(double t, std::span<double> y) = 0;
  // After a kRoot step: 1 or -1 for each root function that changed sign, else 0.
  virtual void RootsFound(std::span<int> found) = 0;
};

struct SolverSetup {
  SolverSettings settings;  // tolerances and steps already resolved (no zero defaults)
  int stateCount = 0;
  int rootCount = 0;
  double t0 = 0.0;
};

// The adapter for `setup.settings.kind`; a system without states gets a
// solver that only advances time.
std::unique_ptr<Solver> MakeSolver(const SolverSetup& setup, OdeSystem& system, std::span<const double> y0);

std::unique_ptr<Solver> MakeExplicitRungeKutta(const SolverSetup& setup, OdeSystem& system,
                                               std::span<const double> y0);
std::unique_ptr<Solver> MakeBdf(const SolverSetup& setup, OdeSystem& system, std::span<const double> y0);
std::unique_ptr<Solver> MakeStateless(const SolverSetup& setup);

// The name a user knows a solver by ("ode45", "BDF", ...).
const char* SolverName(SolverKind kind);
bool IsVariableStep(SolverKind kind);

// A number in a message: the shortest text that reads back as the same
// double, in plain digits from 1e-5 to 1e16 and in scientific notation beyond.
std::string FormatNumber(double value);
// A number in a message to four significant digits: limits and estimates.
std::string FormatRounded(double value);

// Throws SimulationError: "<solver> failed <what> at t = <t>: <message>".
[[noreturn]] void ThrowSolverFailure(const char* solver, const char* what, const double* t, int flag,
                                     const std::string& message);

// Carries an exception from a callback across SUNDIALS' C frames.
class CallbackGuard {
 public:
  template <class F>
  int Run(F&& f) noexcept {
    try {
      f();
      return 0;
    } catch (...) {
      if (!pending_) pending_ = std::current_exception();
      return -1;
    }
  }
  // Rethrows a pending exception, if any.
  void Rethrow() {
    if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
  }

 private:
  std::exception_ptr pending_;
};

}  // namespace sim
