// PELDRASK outputs, update and derivatives: worked values, sample-time gates, the unit delay and reset requests.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "arm_pendulum/maths.h"
#include "tests/arm_pendulum/arm_pendulum_fixture.h"

namespace {

using peldrask::DEG2RAD;
using peldrask::maths::Cos;
using peldrask::maths::Sin;
using peldrask::maths::Tanh;
using testing_support::SameBits;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class ArmPendulumDynamics : public testing_support::ArmPendulumBlock {};

TEST_F(ArmPendulumDynamics, RestStateHangsOnlyOnGravity) {
  Prepare();
  block.Outputs();
  const peldrask::BlockSignals& b = signals();
  EXPECT_TRUE(SameBits(block.output(peldrask::phi_a_deg_port)[0], 0.0));
  EXPECT_TRUE(SameBits(block.output(peldrask::phi_p_deg_port)[0], 0.0));
  EXPECT_TRUE(SameBits(b.arm_vec_angle, 0.0));
  EXPECT_EQ(b.pend_vec_angle, 0.017453292519943295 * 90.0);
  EXPECT_EQ(b.accel_p_held, 0.0001);
  EXPECT_TRUE(SameBits(b.motor_drive, 0.0));
  EXPECT_TRUE(SameBits(b.accel_a, 0.0));
  EXPECT_EQ(b.accel_p, -77.9689);
  const double armVector[4] = {0.0, 1.0, 0.0, 0.0};
  const double pendVector[4] = {1.0, 0.0, 0.0, 0.017453292519943295 * 90.0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(SameBits(b.arm_vector[i], armVector[i])) << i;
    EXPECT_TRUE(SameBits(b.pend_vector[i], pendVector[i])) << i;
  }
  // The preset held acceleration differs from the zeroed memory, so the first call always resets.
  EXPECT_TRUE(block.TakeSolverReset());

  block.Derivatives();
  const double expected[4] = {0.0, 0.0, 0.0, -77.9689};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(SameBits(block.derivatives()[i], expected[i])) << i;
}

// Dead band edges count as inside and give zero with the command's sign; outside
// the band the command passes unshifted, then the limits and the gain apply.
TEST_F(ArmPendulumDynamics, MotorCommandThroughDeadBandLimitAndGain) {
  Prepare();
  struct Case {
    double command, drive;
  };
  const Case cases[] = {
      {2.0, 2.0 * 10.8547},   {1.5, 1.5 * 10.8547},     {12.0, 10.0 * 10.8547}, {-20.0, -10.0 * 10.8547},
      {1.0, 0.0},             {-1.0, -0.0},             {0.5, 0.0},             {-0.5, -0.0},
      {kInf, 10.0 * 10.8547}, {-kInf, -10.0 * 10.8547}, {-1.5, -1.5 * 10.8547},
  };
  for (const Case& c : cases) {
    command() = c.command;
    block.Outputs();
    EXPECT_TRUE(SameBits(signals().motor_drive, c.drive)) << c.command;
    EXPECT_EQ(signals().accel_a, c.drive) << c.command;  // nothing else acts on the arm at rest
    EXPECT_EQ(signals().accel_p, -77.9689) << c.command;  // sin 0 removes the arm's influence
  }
  command() = kNaN;
  block.Outputs();
  EXPECT_TRUE(std::isnan(signals().motor_drive));
  EXPECT_TRUE(std::isnan(signals().accel_a));
  EXPECT_TRUE(std::isnan(signals().accel_p));
}

TEST_F(ArmPendulumDynamics, ArmRateMeetsViscousAndSaturatedDryFriction) {
  Prepare();
  state(peldrask::phi_a) = 0.017453292519943295;
  state(peldrask::phi_a_rate) = 1.0;
  delayed() = 0.0;
  block.Outputs();
  EXPECT_EQ(block.output(peldrask::phi_a_deg_port)[0], 1.0);
  EXPECT_EQ(signals().arm_vec_angle, 0.017453292519943295);
  EXPECT_EQ(signals().accel_a, -(3.4188 + 0.2453));  // tanh(200) rounds to 1
  block.Derivatives();
  EXPECT_EQ(block.derivatives()[peldrask::phi_a], 1.0);
  EXPECT_EQ(block.derivatives()[peldrask::phi_a_rate], -(3.4188 + 0.2453));
}

// With every term active the accelerations follow the plant's grouping bit for
// bit (each row is chosen so that a regrouped sum or product changes the last
// bits); sin and cos take the pendulum state, and the arm sees the held value.
TEST_F(ArmPendulumDynamics, CoupledAccelerationsKeepTheirGrouping) {
  struct Case {
    double phiP, rateA, rateP, held, command;
  };
  const Case cases[] = {{0.7, 0.03, 0.7, 0.01, 1.5}, {-2.5, 0.03, -1.3, -3.0, 1.3}};
  Prepare();
  for (const Case& c : cases) {
    const volatile double phiP = c.phiP, rateA = c.rateA, rateP = c.rateP, held = c.held;  // evaluated at run time
    state(peldrask::phi_a) = -1.2;
    state(peldrask::phi_p) = phiP;
    state(peldrask::phi_a_rate) = rateA;
    state(peldrask::phi_p_rate) = rateP;
    delayed() = held;
    command() = c.command;
    block.Outputs();

    const double drive = 10.8547 * c.command;
    const double coupling = 0.0335 * ((rateP * rateP) * Cos(phiP)) - 0.0335 * (Sin(phiP) * held);
    const double accelA = (coupling + drive) - (3.4188 * rateA + 0.2453 * Tanh(200.0 * rateA));
    const double accelP = ((0.22 * accelA) * (7.9479 * Sin(phiP)) - 77.9689 * Cos(phiP)) -
                          (0.2 * Tanh(400.0 * rateP) + 0.396 * rateP);
    EXPECT_TRUE(SameBits(signals().accel_a, accelA)) << c.phiP;
    EXPECT_TRUE(SameBits(signals().accel_p, accelP)) << c.phiP;
    EXPECT_TRUE(SameBits(signals().pend_vec_angle, DEG2RAD * (57.29577951308232 * phiP + 90.0))) << c.phiP;

    block.Derivatives();
    const double expected[4] = {rateA, rateP, accelA, accelP};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(SameBits(block.derivatives()[i], expected[i])) << c.phiP << " " << i;
  }
}

// Which sampled computations run, for each way the sample-hit test can answer.
TEST_F(ArmPendulumDynamics, SampledComputationsRunOnlyAtTheirHits) {
  struct Case {
    const char* what;
    int_T rootCount;
    std::vector<int_T> tasks;
    bool major;
    std::vector<int_T> hits;
    bool drive, vectors, held;
  };
  const Case cases[] = {
      {"major, task 1 only", 4, {0, 1, 2, 3}, true, {1}, true, false, false},
      {"major, task 2 only", 4, {0, 1, 2, 3}, true, {2}, false, true, false},
      {"major, task 3 only", 4, {0, 1, 2, 3}, true, {3}, false, false, true},
      {"major, no flag", 4, {0, 1, 2, 3}, true, {0}, false, false, false},
      {"minor, every flag", 4, {0, 1, 2, 3}, false, {0, 1, 2, 3}, false, false, false},
      {"root of three: index 3 outside it", 3, {0, 1, 2, 2}, false, {}, false, false, true},
      {"root of two: indices 2 and 3 outside it", 2, {0, 1, 1, 1}, false, {}, false, true, true},
      {"task of index 2 outside the root", 5, {0, 1, 7, 3}, false, {}, false, true, false},
      {"no root table", 0, {}, false, {}, true, true, true},
  };
  Prepare();
  for (const Case& c : cases) {
    // Everything refreshed from a known base with no reset pending.
    block.SetRootSampleTimes(0, {});
    command() = 0.0;
    delayed() = 0.0001;
    state(peldrask::phi_a) = 0.0;
    state(peldrask::phi_p) = 0.0;
    Outputs(true, {});
    block.TakeSolverReset();

    command() = 2.0;
    delayed() = 0.5;
    state(peldrask::phi_a) = 0.25;
    state(peldrask::phi_p) = 0.1;
    block.SetRootSampleTimes(c.rootCount, c.tasks);
    Outputs(c.major, std::span<const int_T>(c.hits));

    const peldrask::BlockSignals& b = signals();
    EXPECT_EQ(b.motor_drive == 2.0 * 10.8547, c.drive) << c.what;
    EXPECT_EQ(b.arm_vector[3] == b.arm_vec_angle && b.pend_vector[3] == b.pend_vec_angle, c.vectors) << c.what;
    EXPECT_EQ(b.accel_p_held == 0.5, c.held) << c.what;
    EXPECT_EQ(b.arm_vec_angle, DEG2RAD * (57.29577951308232 * 0.25)) << c.what;  // every call
    EXPECT_EQ(block.TakeSolverReset(), c.drive || c.held) << c.what;
  }
}

// The update closes a unit delay: what it stores at one hit is what the arm sees from the next.
TEST_F(ArmPendulumDynamics, UpdateStoresTheAccelerationOfItsOwnStepOnlyAtHits) {
  Prepare(0.0, 30.0);
  UseFullRoot();
  command() = 4.0;
  Outputs(true, {0, 1, 2, 3});
  EXPECT_EQ(signals().accel_p_held, 0.0001);
  const double stored = signals().accel_p;
  block.Update();
  EXPECT_TRUE(SameBits(delayed(), stored));

  state(peldrask::phi_p_rate) = 1.5;
  Outputs(true, {0, 1, 2});
  ASSERT_NE(signals().accel_p, stored);
  block.Update();
  EXPECT_TRUE(SameBits(delayed(), stored));
  Outputs(false, {0, 1, 2, 3});
  EXPECT_EQ(signals().accel_p_held, 0.0001);

  block.TakeSolverReset();
  Outputs(true, {0, 1, 2, 3});
  EXPECT_TRUE(SameBits(signals().accel_p_held, stored));
  EXPECT_TRUE(block.TakeSolverReset());
  const double next = signals().accel_p;
  block.Update();
  EXPECT_TRUE(SameBits(delayed(), next));

  // A root of three or fewer sample times makes every call a hit of index 3.
  const std::array<int_T, 4> tasks = {0, 1, 2, 2};
  block.SetRootSampleTimes(3, tasks);
  state(peldrask::phi_p_rate) = -0.5;
  Outputs(true, {});
  EXPECT_TRUE(SameBits(signals().accel_p_held, next));
  block.Update();
  EXPECT_TRUE(SameBits(delayed(), signals().accel_p));
}

// The jump check compares bytes: -0.0 and 0.0 differ, a NaN that keeps its bits does not.
TEST_F(ArmPendulumDynamics, DriveJumpsRequestSolverResets) {
  Prepare();
  UseFullRoot();
  struct Step {
    bool major;
    double command;
    bool reset;
  };
  const Step steps[] = {
      {true, 0.0, true},  // the preset held acceleration against the zeroed memory
      {true, 0.0, false},  {true, -0.5, true}, {true, -0.5, false}, {true, 0.5, true},   {true, 0.7, false},
      {true, 2.0, true},   {true, kNaN, true}, {true, kNaN, false}, {false, 5.0, false},  // held between hits
  };
  for (const Step& s : steps) {
    command() = s.command;
    Outputs(s.major, {0, 1});
    EXPECT_EQ(block.TakeSolverReset(), s.reset) << s.command;
    EXPECT_TRUE(SameBits(memory()[peldrask::kMemMotorDrive], signals().motor_drive)) << s.command;
    EXPECT_TRUE(SameBits(memory()[peldrask::kMemAccelPHeld], 0.0001)) << s.command;
  }
}

}  // namespace
