// The solver interface the engine steps with, and the system it integrates.
//
// One solver step is one major step of the engine. Every adapter keeps the
// lifecycle of its SUNDIALS integrator (create, tolerances, options, root
// functions, step, interpolate, reset, free) behind this one shape.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "sim/types.h"

namespace sim {

// What the solver integrates: the derivatives of the state and the root
// functions whose sign changes end a step. Both may throw; the adapters carry
// the exception across SUNDIALS and rethrow it from Step().
class OdeSystem {
 public:
  virtual ~OdeSystem() = default;
  virtual void Derivatives(double t, std::span<const double> y, std::span<double> dydt) = 0;
  virtual void Roots(double t, std::span<const double> y, std::span<double> g) = 0;

  // Derivatives and Roots as plain functions of the system, which the
  // adapters' callbacks call: a system may give versions made for its size,
  // one indirect call per request instead of the virtual call and its own
  // dispatch behind it. They must compute exactly what the virtual ones do.
  using Function = void (*)(OdeSystem& system, double t, std::span<const double> y, std::span<double> out);
  struct Functions {
    Function derivatives;
    Function roots;
  };
  virtual Functions functions() const { return {&VirtualDerivatives, &VirtualRoots}; }
  // The root functions the solver tracks from its start or its next restart
  // on: their indices in increasing order, or null for all of them. Roots
  // then gives one value for each of them, in that order. Any other cannot
  // change sign before the restart after that (a signal held as a constant),
  // so leaving it out changes no root found, and saves the root finder its
  // look at it at every step.
  virtual const std::vector<int>* trackedRoots() const { return nullptr; }

 private:
  static void VirtualDerivatives(OdeSystem& system, double t, std::span<const double> y, std::span<double> dydt) {
    system.Derivatives(t, y, dydt);
  }
  static void VirtualRoots(OdeSystem& system, double t, std::span<const double> y, std::span<double> g) {
    system.Roots(t, y, g);
  }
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
  // Whether all the solver carries of the system from one step into the next
  // is the state and the derivatives of its last request (a one-step method
  // whose first stage is the last one's), so that where the system changed
  // but gives the same derivatives there, bit for bit, a restart would start
  // it exactly as it stands.
  virtual bool CarriesOnlyTheLastDerivatives() const { return false; }
  // After a kRoot step: 1 or -1 for each root function that changed sign, else 0
  // (all of the system's, tracked or not).
  virtual void RootsFound(std::span<int> found) = 0;
};

struct SolverSetup {
  SolverSettings settings;  // tolerances and steps already resolved (no zero defaults)
  int stateCount = 0;
  int rootCount = 0;
  double t0 = 0.0;
};

// The adapter of `setup.settings.kind`'s row of the solver table; a system
// without states gets a solver that only advances time.
std::unique_ptr<Solver> MakeSolver(const SolverSetup& setup, OdeSystem& system, std::span<const double> y0);

std::unique_ptr<Solver> MakeExplicitRungeKutta(const SolverSetup& setup, OdeSystem& system,
                                               std::span<const double> y0);
std::unique_ptr<Solver> MakeBdf(const SolverSetup& setup, OdeSystem& system, std::span<const double> y0);
std::unique_ptr<Solver> MakeStateless(const SolverSetup& setup);

}  // namespace sim
