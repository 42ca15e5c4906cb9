// The engine driving the twin-rotor module: hard stops reached, held and left, long runs, convergence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/sim/engine_support.h"
#include "twin_rotor/taviron.h"

namespace {

using namespace engine_testing;
using taviron::PHI_A_MAX;
using taviron::PHI_E_MAX;

constexpr double kStopDeg = 45.0;  // RAD2DEG * PHI_E_MAX in doubles

// Both angles, state and output, within their stops at every major step.
void ExpectWithinStops(const Rows& log) {
  for (const Row& row : log.rows) {
    ASSERT_LE(std::fabs(row.states[taviron::phi_e]), PHI_E_MAX) << "t = " << row.t;
    ASSERT_LE(std::fabs(row.states[taviron::phi_a]), PHI_A_MAX) << "t = " << row.t;
    ASSERT_LE(std::fabs(row.outputs[taviron::phi_e_deg_port]), kStopDeg) << "t = " << row.t;
  }
}

// The first major step with the elevation exactly at `stop`; -1 if none.
double Arrival(const Rows& log, double stop) {
  const auto row = std::find_if(log.rows.begin(), log.rows.end(),
                                [&](const Row& r) { return r.states[taviron::phi_e] == stop; });
  return row == log.rows.end() ? -1.0 : row->t;
}

RunResult Rig(std::unique_ptr<sim::Source> elevation, const sim::SimulationOptions& options) {
  return Simulate("TAVIRON", {0.0, 0.0, 0.0, 0.0}, Sources(std::move(elevation), std::make_unique<Constant>(0.0)),
                  options);
}

TEST(TwinRotorRun, ElevationDrivenIntoItsUpperStopArrivesOnceAndIsHeldExactly) {
  const RunResult run = Rig(std::make_unique<Constant>(9.5), Options(6.0));
  ExpectWithinStops(run.log);
  const double arrival = Arrival(run.log, PHI_E_MAX);
  ASSERT_GT(arrival, 0.0);
  for (const Row& row : run.log.rows) {
    if (row.t < arrival) continue;
    // Held: the angle exactly at the stop, its rate exactly zero, the output 45 degrees.
    ASSERT_EQ(row.states[taviron::phi_e], PHI_E_MAX) << "t = " << row.t;
    ASSERT_EQ(row.states[taviron::phi_e_rate], 0.0) << "t = " << row.t;
    ASSERT_EQ(row.outputs[taviron::phi_e_deg_port], kStopDeg) << "t = " << row.t;
  }
  EXPECT_GE(run.statistics.zeroCrossingEvents, 1);

  // The crossing is located on the solution, so its time is as accurate as the solution.
  const RunResult tight = Rig(std::make_unique<Constant>(9.5), Options(6.0, sim::SolverKind::kOde45, 1e-10, 1e-13));
  const double reference = Arrival(tight.log, PHI_E_MAX);
  EXPECT_NEAR(arrival, reference, 1e-3 * reference);
}

TEST(TwinRotorRun, ElevationLeavesTheStopWhenTheTorqueTurns) {
  // Full thrust until 5 s, then none: the rotor runs down, the torque turns,
  // and the rig falls back from the upper stop into the lower one.
  const RunResult run = Rig(std::make_unique<Step>(9.5, 0.0, 5.0), Options(12.0));
  ExpectWithinStops(run.log);
  const double arrival = Arrival(run.log, PHI_E_MAX);
  ASSERT_GT(arrival, 0.0);
  ASSERT_LT(arrival, 5.0);
  EXPECT_TRUE(std::any_of(run.log.rows.begin(), run.log.rows.end(), [](const Row& r) { return r.t == 5.0; }))
      << "no major step at the command's breakpoint";

  const auto departure = std::find_if(run.log.rows.begin(), run.log.rows.end(), [&](const Row& r) {
    return r.t > arrival && r.states[taviron::phi_e] < PHI_E_MAX;
  });
  ASSERT_NE(departure, run.log.rows.end());
  EXPECT_GT(departure->t, 5.0);  // the rotor needs time to run down
  for (auto row = run.log.rows.begin(); row != departure; ++row) {
    if (row->t < arrival) continue;
    ASSERT_EQ(row->states[taviron::phi_e], PHI_E_MAX) << "t = " << row->t;
  }
  const double lowerArrival = Arrival(run.log, -PHI_E_MAX);
  ASSERT_GT(lowerArrival, departure->t);
  for (auto row = departure; row != run.log.rows.end() && row->t < lowerArrival; ++row) {
    ASSERT_LE(row->states[taviron::phi_e_rate], 0.0) << "t = " << row->t;  // falling all the way
  }
  EXPECT_EQ(run.log.rows.back().states[taviron::phi_e], -PHI_E_MAX);
}

class TwinRotorSolvers : public testing::TestWithParam<sim::SolverKind> {};

TEST_P(TwinRotorSolvers, SixtySecondsOfSinusoidalCommandsAreRepeatableAndRespectTheStops) {
  const auto run = [] {
    return Simulate("TAVIRON", {0.0, 0.0, 0.0, 0.0},
                    Sources(std::make_unique<Sine>(4.0, 3.0, 0.5), std::make_unique<Sine>(0.0, 5.0, 0.3)),
                    Options(60.0, GetParam()));
  };
  const RunResult first = run();
  ExpectWithinStops(first.log);
  EXPECT_EQ(first.log.rows.back().t, 60.0);
  EXPECT_GT(first.statistics.zeroCrossingEvents, 10);
  EXPECT_EQ(first.statistics.majorSteps, static_cast<std::int64_t>(first.log.rows.size()));
  EXPECT_EQ(run().log.Bytes(), first.log.Bytes());
}

INSTANTIATE_TEST_SUITE_P(VariableStep, TwinRotorSolvers, testing::ValuesIn(VariableStepSolvers()));

TEST(TwinRotorRun, TighteningTheToleranceConverges) {
  // Step commands (breakpoints, no input held across a step) and a 0.5 s grid
  // of major steps on which to compare.
  const auto run = [](double tolerance) {
    return Simulate("TAVIRON", {0.0, 0.0, 0.0, 0.0},
                    Sources(std::make_unique<OnGrid>(std::make_unique<Step>(0.0, 7.0, 0.5), 0.5),
                            std::make_unique<Step>(0.0, 4.0, 1.0)),
                    Options(10.0, sim::SolverKind::kOde45, tolerance, tolerance * 1e-3));
  };
  const RunResult reference = run(1e-10);
  const double coarse = GridError(run(1e-3).log, reference.log, 0.5);
  const double medium = GridError(run(1e-5).log, reference.log, 0.5);
  const double fine = GridError(run(1e-7).log, reference.log, 0.5);
  EXPECT_LT(coarse, 1e-3);
  EXPECT_LT(medium, coarse / 3.0);
  EXPECT_LT(fine, medium / 3.0);
  EXPECT_LT(fine, 1e-6);
}

}  // namespace
