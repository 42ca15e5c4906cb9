// TAVIRON outputs: clamps, remembered decisions, sample hits and reset requests.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/non_finite.h"
#include "tests/twin_rotor/twin_rotor_fixture.h"

namespace {

using namespace taviron;
using testing_support::TwinRotorBlock;

// Checks what single Outputs calls of the block leave in its states, signals, DWork and jump
// memory. Prepare takes an instance up to its initial conditions; a test then writes states or
// commands by hand and picks a major or minor step, with or without the task's hit. Major steps
// clamp angles and take decisions, which minor steps reuse. The solver reset request is taken
// after a call, so a later expectation sees only newer requests.
TEST_F(TwinRotorBlock, MajorStepsClampTheAnglesMinorStepsDoNot) {
  Prepare();
  state(phi_e) = 0.8;
  Outputs(false, false);
  EXPECT_EQ(state(phi_e), 0.8);
  EXPECT_EQ(block.output(phi_e_deg_port)[0], 57.29577951308232 * 0.8);

  Outputs(true, true);
  EXPECT_EQ(state(phi_e), PHI_E_MAX);
  // 0.8 rad is about 45.8 degrees, so the clamp to the 45 degree stop shows in the output of the
  // same call.
  EXPECT_EQ(block.output(phi_e_deg_port)[0], 45.0);

  state(phi_a) = -3.0;
  Outputs(true, true);
  EXPECT_EQ(state(phi_a), -PHI_A_MAX);
  state(phi_a) = PHI_A_MAX;
  Outputs(true, true);
  EXPECT_EQ(block.output(phi_a_deg_port)[0], 57.29577951308232 * 2.0943951023931953);
  // The rounded product of factor and limit lands one double below 120, so the azimuth output at
  // its stop is not exactly 120.0.
  EXPECT_EQ(block.output(phi_a_deg_port)[0], std::nextafter(120.0, 0.0));
}

TEST_F(TwinRotorBlock, MinorStepsApplyRememberedDecisionsAndWriteNoDWorkOrState) {
  Prepare();
  state(rotor_e_lag) = 0.01;  // wE = 5
  state(rotor_a_lag) = 0.01;
  MajorStep();
  ASSERT_EQ(intWork(kSignRotorE), 1);
  ASSERT_EQ(intWork(kBranchRotorEReaction), 1);

  // The rotor reverses between major steps; the minor step keeps the old side.
  state(rotor_e_lag) = -0.002;  // wE = -1
  state(phi_e) = 0.9;           // beyond the stop: not clamped in a minor step
  std::vector<std::uint8_t> dworkBefore;
  // Starts at 1 because DWork 0 holds pointers. Works 1 to 10 are 4-byte integers and the later
  // ones 1-byte booleans, hence the two lengths below.
  for (int i = 1; i < kNumDWork; ++i) {
    const auto* bytes = static_cast<const std::uint8_t*>(block.dwork(i));
    dworkBefore.insert(dworkBefore.end(), bytes, bytes + (i <= 10 ? 4 : 1));
  }
  const std::vector<double> statesBefore(block.states().begin(), block.states().end());
  Outputs(false, false);

  std::vector<std::uint8_t> dworkAfter;
  for (int i = 1; i < kNumDWork; ++i) {
    const auto* bytes = static_cast<const std::uint8_t*>(block.dwork(i));
    dworkAfter.insert(dworkAfter.end(), bytes, bytes + (i <= 10 ? 4 : 1));
  }
  EXPECT_EQ(dworkAfter, dworkBefore);
  EXPECT_EQ(std::vector<double>(block.states().begin(), block.states().end()), statesBefore);
  // A fresh decision at wE = -1 would give the other direction; 1.0 is the sign remembered from
  // the major step at wE = 5.
  EXPECT_EQ(signals().rotor_e_dir, 1.0);
  const double wE = -1.0;
  const double wA = 1620.0 * 0.01;
  const double reaction = 1.0 * (1.0 * (8e-05 * wE + 2e-07 * (wE * wE)));  // branch stays "itself": negative
  // With wA = 16.2 the rotor's own part is about 0.001468 and the reaction about -0.0000798, so
  // the torque is about 0.001548. EXPECT_EQ compares exactly, so keep the grouping of these
  // products.
  const double expectedTorqueA = 1.0 * (1.0 * (9e-05 * wA + 3.88e-08 * (wA * wA))) - reaction;
  EXPECT_EQ(signals().torque_a, expectedTorqueA);
}

// ssIsSampleHit(1): each clause of the rule decides once; the command is read only at hits.
TEST(TwinRotorSampleHits, EachClauseOfTheHitRuleDecides) {
  struct Case {
    const char* what;
    int rootCount;
    int task;
    bool major;
    bool flag;
    bool hit;
  };
  const Case cases[] = {
      {"root with one sample time: every call", 1, 0, false, false, true},
      {"task beyond the root's table: every call", 2, 2, false, false, true},
      {"major step with the task's flag", 2, 1, true, true, true},
      {"major step without the flag", 2, 1, true, false, false},
      {"minor step with the flag", 2, 1, false, true, false},
  };
  for (const Case& c : cases) {
    // A new instance for each case starts with zeroed signals, so a call without a hit must still
    // show 0.0 below.
    host::BlockInstance block{kMethods};
    block.SetParameters(testing_support::Scalars({0.0, 0.0, 0.0, 0.0}));
    ASSERT_EQ(block.InitializeSizes(), nullptr);
    block.InitializeSampleTimes();
    block.AllocateVectors();
    // The block's second sample time, the one fixed in minor steps, is mapped to the task under
    // test.
    const int tasks[2] = {0, c.task};
    block.SetRootSampleTimes(c.rootCount, tasks);
    ASSERT_EQ(block.Start(), nullptr);
    block.InitializeConditions();
    block.input(rotor_e_cmd)[0] = 5.0;
    block.SetMajorTimeStep(c.major);
    // A flag can be set only for a task inside the root's table: with two root tasks, task 2 has
    // none.
    if (c.task < c.rootCount) block.SetTaskHit(c.task, c.flag);
    block.Outputs();
    EXPECT_EQ(Signals(&block.record())->drive_e, c.hit ? 5.0 : 0.0) << c.what;
    EXPECT_EQ(Signals(&block.record())->free_e_vec, c.hit ? 1.0 : 0.0) << c.what;
  }
}

TEST_F(TwinRotorBlock, FirstCallRequestsAResetAndSteadyCallsDoNot) {
  Prepare();
  Outputs(true, true);
  EXPECT_TRUE(block.TakeSolverReset());  // free factors and bias move off the zeroed memory
  const double* memory = NonContMemory(&block.record());
  // The bias is the coefficient 0.2943 times a free factor of 1.0, as Block_E is 0. Differing from
  // the zeroed memory is what counts as a jump on the first call.
  EXPECT_EQ(memory[kMemBiasE], 0.2943);
  EXPECT_EQ(memory[kMemFreeAReact], 1.0);
  Outputs(true, true);
  EXPECT_FALSE(block.TakeSolverReset());
  Outputs(false, false);
  EXPECT_FALSE(block.TakeSolverReset());
}

TEST_F(TwinRotorBlock, ANegativeZeroCommandIsAJump) {
  Prepare();
  Outputs(true, true);
  // Drops the request of the first call, so the one expected below can come only from the new
  // command.
  block.TakeSolverReset();
  SetCommands(0.0, -1.0);  // inside the azimuth band: drive_a becomes -0.0
  Outputs(true, true);
  // -0.0 == 0.0 holds, so only the sign bit tells them apart. The reset request shows that the
  // jump test distinguishes them too.
  EXPECT_TRUE(std::signbit(signals().drive_a));
  EXPECT_TRUE(block.TakeSolverReset());
}

TEST_F(TwinRotorBlock, ChangedBlockingFactorActsAtTheNextHit) {
  Prepare();
  state(rotor_a_lag) = 0.01;
  Outputs(true, true);
  block.TakeSolverReset();
  const double torqueBefore = signals().torque_a;

  block.SetParameter(Block_A, testing_support::Scalar(1.0));
  // Without a hit the new factor is not read yet, so the torque keeps its value and nothing jumps.
  Outputs(false, false);
  EXPECT_EQ(signals().torque_a, torqueBefore);
  EXPECT_FALSE(block.TakeSolverReset());
  Outputs(true, true);
  // Block_A = 1 leaves a free factor of 0, which cancels the torque although the rotor still
  // turns; the changed factor requests the reset.
  EXPECT_EQ(signals().torque_a, 0.0);
  EXPECT_TRUE(block.TakeSolverReset());
}

TEST_F(TwinRotorBlock, BothAxesLockedOnlyCoast) {
  Prepare({1.0, 1.0, 0.0, 0.0});
  state(rotor_e_lag) = 0.02;
  state(rotor_a_lag) = -0.01;
  state(phi_e_rate) = 0.3;
  state(phi_a_rate) = -0.2;
  Outputs(true, true);
  EXPECT_EQ(signals().torque_a, 0.0);
  EXPECT_EQ(signals().torque_e, 0.0);
  EXPECT_EQ(signals().bias_e, 0.0);
  EXPECT_EQ(intWork(kRegionTorqueA), 0);
  EXPECT_EQ(intWork(kRegionTorqueE), 0);
  // Only the damping term is left: -0.495 * -0.2 = 0.099 here and about -0.261 for elevation, each
  // opposing its rate.
  EXPECT_EQ(signals().accel_a, 0.0 - 0.495 * -0.2);
  EXPECT_EQ(signals().accel_e, 0.0 - 0.8699999999999999 * 0.3);
}

TEST_F(TwinRotorBlock, AtRestGravityHoldsTheArmOnItsLowerStop) {
  Prepare();
  Outputs(true, true);
  EXPECT_EQ(signals().torque_e, -0.2943);
  EXPECT_EQ(intWork(kRegionTorqueE), -1);
  // The torque lies below the band's lower edge of -0.03, so only the excess of -0.2643
  // accelerates the arm, at about -0.476.
  EXPECT_EQ(signals().accel_e, 1.7999999999999998 * (-0.2943 - -0.03) - 0.8699999999999999 * 0.0);
  EXPECT_EQ(signals().stop_e, 0.0);

  state(phi_e) = -PHI_E_MAX;
  state(phi_e_rate) = -0.4;
  block.TakeSolverReset();
  Outputs(true, true);
  EXPECT_EQ(signals().stop_e, 1.0);
  // At the lower stop with the torque still pushing down, the call itself zeroes the rate state.
  // That jump from -0.4 is why a reset is requested.
  EXPECT_EQ(state(phi_e_rate), 0.0);
  EXPECT_EQ(signals().rate_e, 0.0);
  EXPECT_TRUE(block.TakeSolverReset());
}

TEST_F(TwinRotorBlock, EmptyVectorElementsCarryTheLibraryNaNBitForBit) {
  Prepare({0.0, 0.0, 30.0, -20.0});
  state(rotor_a_angle) = 12.5;
  Outputs(true, true);
  // NaN compares unequal even to itself, so the elements are compared as bit patterns.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(signals().rotor_a_vector[0]), 0x7FFFFFFFFFFFFFFFULL);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(signals().rotor_e_vector[2]), 0x7FFFFFFFFFFFFFFFULL);
  EXPECT_EQ(signals().rotor_a_vector[3], 12.5);
  // The initial -20 degrees give about 0.2 here, and the 30 degrees of azimuth about 0.3 below;
  // only elevation changes sign.
  EXPECT_EQ(signals().elev_vector[3], -0.01 * block.output(phi_e_deg_port)[0]);
  EXPECT_EQ(signals().azim_vector[3], 0.01 * block.output(phi_a_deg_port)[0]);
}

}  // namespace
