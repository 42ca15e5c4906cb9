// The solver table: look-up by name, and each solver's adapter behind the
// failure handling the SUNDIALS adapters share.
#include "sim/solver_table.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "sim/errors.h"
#include "sim/solver.h"

namespace {

TEST(SolverTable, EveryNameLeadsToItsOwnRowAndNothingElseIsASolver) {
  std::set<std::string_view> names;
  for (const sim::SolverInfo& solver : sim::Solvers()) {
    EXPECT_TRUE(names.insert(solver.name).second) << solver.name << " twice";
    EXPECT_EQ(sim::FindSolver(solver.name), &sim::InfoOf(solver.kind)) << solver.name;
    EXPECT_FALSE(solver.help.empty()) << solver.name;
  }
  for (const char* unknown : {"", "ODE45", "rk4", "ode45 ", "bdf\n"}) {
    EXPECT_EQ(sim::FindSolver(unknown), nullptr) << '"' << unknown << '"';
  }
}

// dy/dt = -y; throws once armed, as a block's own error would.
class Decay final : public sim::OdeSystem {
 public:
  struct Thrown {};
  bool armed = false;

  void Derivatives(double, std::span<const double> y, std::span<double> dydt) override {
    if (armed) throw Thrown{};
    dydt[0] = -y[0];
  }
  void Roots(double, std::span<const double>, std::span<double>) override {}
};

sim::SolverSetup OneState(sim::SolverKind kind) {
  sim::SolverSetup setup;
  setup.settings.kind = kind;
  setup.settings.maxStep = 0.1;
  setup.settings.fixedStep = 0.1;
  setup.stateCount = 1;
  return setup;
}

TEST(SolverAdapters, ACallbacksExceptionComesOutOfTheStepUnchanged) {
  for (const sim::SolverInfo& info : sim::Solvers()) {
    Decay system;
    const std::vector<double> y0 = {1.0};
    auto solver = sim::MakeSolver(OneState(info.kind), system, y0);
    solver->SetStopTime(1.0);
    std::vector<double> y(1);
    system.armed = true;
    EXPECT_THROW(solver->Step(y), Decay::Thrown) << info.name;
    // Nothing of it is left pending: the next call fails on its own terms or not at all.
    system.armed = false;
    solver->Reset(0.0, y0);
    EXPECT_NO_THROW(solver->Step(y)) << info.name;
  }
}

TEST(SolverAdapters, AFailureNamesTheSolverTheCallAndTheTime) {
  for (const sim::SolverInfo& info : sim::Solvers()) {
    Decay system;
    const std::vector<double> y0 = {1.0};
    auto solver = sim::MakeSolver(OneState(info.kind), system, y0);
    solver->SetStopTime(1.0);
    std::vector<double> y(1);
    const sim::StepResult step = solver->Step(y);
    try {
      solver->Interpolate(step.t + 10.0, y);  // far outside the step just taken
      ADD_FAILURE() << info.name << ": interpolated outside the step";
    } catch (const sim::SimulationError& error) {
      const std::string expected = std::string(info.messageName) + " failed interpolating at t = " +
                                   sim::FormatNumber(step.t) + ": ";
      EXPECT_EQ(std::string(error.what()).substr(0, expected.size()), expected) << error.what();
      EXPECT_GT(std::string(error.what()).size(), expected.size()) << "SUNDIALS' own message is missing";
    }
  }
}

}  // namespace
