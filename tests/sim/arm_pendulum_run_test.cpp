// The engine driving the arm-pendulum module: discrete sample hits, long runs, convergence.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "arm_pendulum/peldrask.h"
#include "tests/sim/engine_support.h"

namespace {

using namespace engine_testing;

// What the block keeps, seen after each major step.
struct Kept {
  double t;
  double delayState;  // DWORK0
  double heldAccel;   // accel_p_held
  double armAngle;    // last element of arm_vector
  double pendAngle;   // last element of pend_vector
};

RunResult Arm(const sim::SimulationOptions& options) {
  return Simulate("PELDRASK", {0.0, -90.0}, Sources(std::make_unique<Step>(2.0, -2.0, 2.0)), options);
}

TEST(ArmPendulumRun, DiscreteStateChangesAtItsOneSecondHitsAndTheVectorsAtTheirTenthSecondHits) {
  sim::SimulationOptions options = Options(10.0);
  std::vector<Kept> kept;
  options.inspect = [&](double t, const host::BlockInstance& block) {
    const auto* signals = static_cast<const peldrask::BlockSignals*>(GetModelData(&block.record())->BlockSignals);
    kept.push_back({t, *static_cast<const double*>(block.record().dwork[peldrask::kAccelPDelay].data),
                    signals->accel_p_held, signals->arm_vector[3], signals->pend_vector[3]});
  };
  Arm(options);

  // Hits of the 0.1 s task fall at k * 0.1; where one meets a hit of the 1.0 s
  // task (30 * 0.1 is 3.0000000000000004) the major step is at the whole second.
  const auto onTenths = [](double t) { return t == std::round(t / 0.1) * 0.1 || t == std::round(t); };
  std::set<long> secondsChanged, tenthsChanged;
  for (std::size_t i = 1; i < kept.size(); ++i) {
    const Kept& before = kept[i - 1];
    const Kept& now = kept[i];
    if (now.delayState != before.delayState || now.heldAccel != before.heldAccel) {
      ASSERT_EQ(now.t, std::round(now.t)) << "discrete state changed between its hits";
      secondsChanged.insert(std::lround(now.t));
      // The unit delay: what mdlOutputs loads at a hit is what mdlUpdate stored at the hit before.
      const auto previousHit = std::find_if(kept.rbegin() + static_cast<long>(kept.size() - i), kept.rend(),
                                            [](const Kept& k) { return k.t == std::round(k.t); });
      ASSERT_NE(previousHit, kept.rend());
      EXPECT_EQ(now.heldAccel, previousHit->delayState) << "t = " << now.t;
    }
    if (now.armAngle != before.armAngle || now.pendAngle != before.pendAngle) {
      ASSERT_TRUE(onTenths(now.t)) << "vectors changed between their hits, at t = " << now.t;
      tenthsChanged.insert(std::lround(now.t / 0.1));
    }
  }
  // The arm never stops under the drive, so every hit changes them.
  EXPECT_EQ(secondsChanged.size(), 10u);
  EXPECT_EQ(tenthsChanged.size(), 100u);
}

class ArmPendulumSolvers : public testing::TestWithParam<sim::SolverKind> {};

TEST_P(ArmPendulumSolvers, SixtySecondsAreRepeatableAndLandOnEverySampleHit) {
  const RunResult first = Arm(Options(60.0, GetParam()));
  EXPECT_EQ(first.log.rows.back().t, 60.0);
  // 600 hits of the 0.1 s task after the start; the 1.0 s hits and the
  // command's breakpoint coincide with some of them.
  EXPECT_EQ(first.statistics.timeEvents, 600);
  for (const Row& row : first.log.rows) {
    for (double x : row.states) ASSERT_TRUE(std::isfinite(x)) << "t = " << row.t;
  }
  EXPECT_EQ(Arm(Options(60.0, GetParam())).log.Bytes(), first.log.Bytes());
}

INSTANTIATE_TEST_SUITE_P(VariableStep, ArmPendulumSolvers, testing::ValuesIn(VariableStepSolvers()));

TEST(ArmPendulumRun, TighteningTheToleranceConverges) {
  const auto run = [](double tolerance) {
    return Simulate("PELDRASK", {0.0, -90.0}, Sources(std::make_unique<Step>(2.0, -2.0, 2.0)),
                    Options(10.0, sim::SolverKind::kOde45, tolerance, tolerance * 1e-3));
  };
  const RunResult reference = run(1e-10);
  // The 0.1 s task gives every run the same grid of major steps.
  const double coarse = GridError(run(1e-3).log, reference.log, 0.5);
  const double medium = GridError(run(1e-5).log, reference.log, 0.5);
  const double fine = GridError(run(1e-7).log, reference.log, 0.5);
  EXPECT_LT(coarse, 0.1);
  EXPECT_LT(medium, coarse / 3.0);
  EXPECT_LT(fine, medium / 3.0);
  EXPECT_LT(fine, 1e-5);
}

}  // namespace
