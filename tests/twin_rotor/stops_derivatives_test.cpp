// TAVIRON limiter modes, derivatives, zero-crossing signals, and one stop met end to end.
#include <gtest/gtest.h>

#include <limits>

#include "tests/twin_rotor/twin_rotor_fixture.h"

namespace {

using namespace taviron;
using testing_support::TwinRotorBlock;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The mode machine of one limiter, for both axes: (angle at, mode, rate) -> (mode, reset).
TEST_F(TwinRotorBlock, LimiterModesAtBothStopsOfBothAxes) {
  Prepare();
  enum At { kUpper, kLower, kInside };
  struct Case {
    At at;
    int32_t mode;
    double rate;
    int32_t expectedMode;
    bool reset;
  };
  const Case cases[] = {
      {kUpper, LIMIT_FREE, 0.0, LIMIT_AT_UPPER, true},
      {kUpper, LIMIT_FREE, -0.1, LIMIT_LEAVING_UPPER, true},
      {kUpper, LIMIT_FREE, kNaN, LIMIT_AT_UPPER, true},
      {kUpper, LIMIT_AT_LOWER, 0.2, LIMIT_AT_UPPER, true},
      {kUpper, LIMIT_LEAVING_UPPER, 0.0, LIMIT_AT_UPPER, true},
      {kUpper, LIMIT_LEAVING_UPPER, -0.1, LIMIT_LEAVING_UPPER, false},
      {kUpper, LIMIT_LEAVING_UPPER, kNaN, LIMIT_LEAVING_UPPER, false},
      {kUpper, LIMIT_AT_UPPER, -1e-9, LIMIT_LEAVING_UPPER, true},
      {kUpper, LIMIT_AT_UPPER, 0.0, LIMIT_AT_UPPER, false},
      {kUpper, LIMIT_AT_UPPER, kNaN, LIMIT_AT_UPPER, false},
      {kLower, LIMIT_FREE, 0.0, LIMIT_AT_LOWER, true},
      {kLower, LIMIT_FREE, 0.1, LIMIT_LEAVING_LOWER, true},
      {kLower, LIMIT_FREE, kNaN, LIMIT_AT_LOWER, true},
      {kLower, LIMIT_LEAVING_LOWER, 0.0, LIMIT_AT_LOWER, true},
      {kLower, LIMIT_LEAVING_LOWER, 0.1, LIMIT_LEAVING_LOWER, false},
      {kLower, LIMIT_AT_LOWER, 1e-9, LIMIT_LEAVING_LOWER, true},
      {kLower, LIMIT_AT_LOWER, -0.3, LIMIT_AT_LOWER, false},
      {kInside, LIMIT_AT_UPPER, 0.0, LIMIT_FREE, false},
      {kInside, LIMIT_LEAVING_LOWER, 0.5, LIMIT_FREE, false},
  };
  struct Axis {
    const char* name;
    State angle;
    DWork mode;
    double limit;
    double BlockSignals::*rate;
  };
  const Axis axes[] = {{"elevation", phi_e, kLimiterModeE, PHI_E_MAX, &BlockSignals::rate_e},
                       {"azimuth", phi_a, kLimiterModeA, PHI_A_MAX, &BlockSignals::rate_a}};
  for (const Axis& axis : axes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << axis.name << ": at " << c.at << ", mode " << c.mode << ", rate " << c.rate);
      state(axis.angle) = c.at == kUpper ? axis.limit : c.at == kLower ? -axis.limit : axis.limit * 0.5;
      intWork(axis.mode) = c.mode;
      signals().*axis.rate = c.rate;
      block.TakeSolverReset();
      block.Update();
      EXPECT_EQ(intWork(axis.mode), c.expectedMode);
      EXPECT_EQ(block.TakeSolverReset(), c.reset);
      intWork(axis.mode) = LIMIT_FREE;
      state(axis.angle) = 0.0;
    }
  }
  state(phi_a) = kNaN;  // a NaN angle is at neither stop
  intWork(kLimiterModeA) = LIMIT_AT_LOWER;
  block.Update();
  EXPECT_EQ(intWork(kLimiterModeA), LIMIT_FREE);
}

TEST_F(TwinRotorBlock, DerivativesHoldAStoppedAngleAndRate) {
  Prepare();
  BlockSignals& b = signals();
  b.rate_e = 0.25;
  b.rate_a = -0.5;
  b.drive_e = 9.5;
  b.drive_a = -9.5;
  b.accel_e = 3.0;
  b.accel_a = -2.0;
  b.rotor_a_deg_rate = 7.0;
  b.rotor_e_deg_rate = 8.0;
  b.stop_e = 1.0;
  b.stop_a = 0.0;
  state(rotor_a_lag) = 1.0;
  intWork(kLimiterModeE) = LIMIT_AT_UPPER;
  intWork(kLimiterModeA) = LIMIT_LEAVING_LOWER;
  block.Derivatives();
  auto dx = block.derivatives();
  EXPECT_EQ(dx[phi_e], 0.0);
  EXPECT_EQ(block.disabled()[phi_e], 1);
  EXPECT_EQ(dx[phi_a], -0.5);
  EXPECT_EQ(block.disabled()[phi_a], 0);
  EXPECT_EQ(dx[rotor_e_lag], 9.5);
  EXPECT_EQ(dx[rotor_a_lag], -13.5);
  EXPECT_EQ(dx[rotor_a_angle], 7.0);
  EXPECT_EQ(dx[rotor_e_angle], 8.0);
  EXPECT_EQ(dx[phi_e_rate], 0.0);  // stop_e set: whatever accel_e is
  EXPECT_EQ(dx[phi_a_rate], -2.0);

  b.stop_a = kNaN;
  intWork(kLimiterModeE) = LIMIT_FREE;
  block.Derivatives();
  EXPECT_EQ(dx[phi_a_rate], 0.0);
  EXPECT_EQ(dx[phi_e], 0.25);
  EXPECT_EQ(block.disabled()[phi_e], 0);
}

TEST_F(TwinRotorBlock, ZeroCrossingSignalsWatchEveryDecision) {
  Prepare();
  BlockSignals& b = signals();
  b.rate_e = -0.125;
  b.rate_a = 0.375;
  b.rotor_e_speed = 3.0;
  b.rotor_a_speed = -4.0;
  b.torque_a = 0.25;
  b.torque_e = -0.5;
  b.stop_e = 1.0;
  b.stop_a = 0.0;
  state(phi_e) = PHI_E_MAX;
  state(phi_a) = -PHI_A_MAX - 0.01;  // a minor step may lie beyond the stop
  intWork(kLimiterModeE) = LIMIT_LEAVING_UPPER;
  intWork(kLimiterModeA) = LIMIT_AT_LOWER;
  block.ZeroCrossings();
  const auto zc = block.zeroCrossings();
  const double expected[kNumZeroCrossings] = {0.0,  // leaving the upper stop: no new arrival
                                              PHI_E_MAX - -PHI_E_MAX,
                                              0.0,  // not held
                                              (-PHI_A_MAX - 0.01) - PHI_A_MAX,
                                              (-PHI_A_MAX - 0.01) - -PHI_A_MAX,
                                              0.375,  // held at the lower stop: the rate
                                              3.0, 3.0, -4.0, -4.0,
                                              0.25 - -0.005, 0.25 - 0.005,
                                              3.0, -4.0,
                                              -0.5 - -0.03, -0.5 - 0.05,
                                              0.25, 0.25, -0.5, -0.5,
                                              1.0, 0.0};
  for (int i = 0; i < kNumZeroCrossings; ++i) EXPECT_EQ(zc[static_cast<std::size_t>(i)], expected[i]) << "signal " << i;

  intWork(kLimiterModeE) = LIMIT_AT_UPPER;
  block.ZeroCrossings();
  EXPECT_EQ(zc[kZcUpperStopE], PHI_E_MAX - PHI_E_MAX);  // held: the plain distance, not the leaving rule
  EXPECT_EQ(zc[kZcHeldRateE], -0.125);
}

// The elevation axis meets its upper stop, is held there, and leaves when the torque turns.
TEST_F(TwinRotorBlock, ElevationReachesItsUpperStopIsHeldAndLeaves) {
  Prepare();
  SetCommands(9.5, 0.0);
  state(rotor_e_lag) = 1.0;           // wE = 500: thrust above the gravity bias
  state(phi_e) = PHI_E_MAX + 1e-12;   // the step that located the crossing ends just past it
  state(phi_e_rate) = 0.3;
  block.TakeSolverReset();

  MajorStep();
  EXPECT_EQ(state(phi_e), PHI_E_MAX);  // clamped exactly
  EXPECT_GT(signals().torque_e, 0.0);
  EXPECT_EQ(signals().stop_e, 1.0);
  EXPECT_EQ(state(phi_e_rate), 0.0);  // level reset
  EXPECT_EQ(intWork(kLimiterModeE), LIMIT_AT_UPPER);
  EXPECT_TRUE(block.TakeSolverReset());
  block.Derivatives();
  EXPECT_EQ(block.derivatives()[phi_e], 0.0);
  EXPECT_EQ(block.disabled()[phi_e], 1);
  EXPECT_EQ(block.derivatives()[phi_e_rate], 0.0);

  // The rotor stops: in minor steps the remembered torque flags still hold the rate...
  SetCommands(0.0, 0.0);
  state(rotor_e_lag) = 0.0;
  Outputs(false, false);
  EXPECT_EQ(signals().stop_e, 1.0);
  block.ZeroCrossings();
  EXPECT_LT(block.zeroCrossings()[19], 0.0);  // torque_e >= 0 no longer holds: the solver ends a step here

  // ...and the major step there releases it; gravity pulls the rate negative.
  MajorStep();
  EXPECT_EQ(signals().stop_e, 0.0);
  EXPECT_EQ(intWork(kLimiterModeE), LIMIT_AT_UPPER);  // rate still exactly 0: held
  block.Derivatives();
  EXPECT_LT(block.derivatives()[phi_e_rate], 0.0);
  block.TakeSolverReset();

  // The rate leaves zero (signal 2 changes sign): the update lets the angle go.
  state(phi_e_rate) = -1e-3;
  Outputs(false, false);
  block.ZeroCrossings();
  EXPECT_LT(block.zeroCrossings()[2], 0.0);
  MajorStep();
  EXPECT_EQ(intWork(kLimiterModeE), LIMIT_LEAVING_UPPER);
  EXPECT_TRUE(block.TakeSolverReset());
  block.Derivatives();
  EXPECT_EQ(block.derivatives()[phi_e], -1e-3);
  EXPECT_EQ(block.disabled()[phi_e], 0);
  block.ZeroCrossings();
  EXPECT_EQ(block.zeroCrossings()[0], 0.0);  // departure is not a new arrival

  // Below the stop the limiter is free again, without a request.
  state(phi_e) = PHI_E_MAX - 1e-4;
  MajorStep();
  EXPECT_EQ(intWork(kLimiterModeE), LIMIT_FREE);
  EXPECT_FALSE(block.TakeSolverReset());
  block.ZeroCrossings();
  EXPECT_EQ(block.zeroCrossings()[0], (PHI_E_MAX - 1e-4) - PHI_E_MAX);
}

}  // namespace
