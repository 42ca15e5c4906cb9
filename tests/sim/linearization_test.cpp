// Linearization: the closed forms of a small block and of both plants, a linear simulation against the
// nonlinear rig, held states at a stop, dead zones and their outer slope, kinks, and the memory left alone.
#include "sim/linearization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "frame/instance_storage.h"
#include "host/block_instance.h"
#include "sim/errors.h"
#include "sim/simulation.h"
#include "sim/trim.h"
#include "tests/sim/engine_support.h"
#include "tests/arm_pendulum/arm_pendulum_fixture.h"
#include "tests/twin_rotor/twin_rotor_fixture.h"

namespace {

using testing_support::ArmPendulumBlock;
using testing_support::TwinRotorBlock;

constexpr double kRadToDeg = 57.29577951308232;

// A two-state block with known Jacobians, a pendulum driven by the square of a held command:
//   x1' = x2,  x2' = -4 sin x1 - 0.5 x2 + 3 w^2 + (s ? 1 : 0),  y = (x1 + 2 x2, x1 x2)
// w is input 0 as read at the last major-step hit (DWork 0); s = (x1 > 0.5) is decided in major
// steps (DWork 1). A linearizer that took A from major steps would see the jump of s; one that took
// B from minor evaluations would see a w that never moves.
struct HeldCommandPendulum {
  static void InitializeSizes(SimStruct* S) {
    ssSetNumSampleTimes(S, 2);
    ssSetNumContStates(S, 2);
    if (!ssSetNumInputPorts(S, 1) || !ssSetInputPortVectorDimension(S, 0, 1)) return;
    if (!ssSetNumOutputPorts(S, 1) || !ssSetOutputPortVectorDimension(S, 0, 2)) return;
    if (!ssSetNumDWork(S, 2)) return;
    ssSetDWorkWidth(S, 0, 1);
    ssSetDWorkWidth(S, 1, 1);
    ssSetDWorkDataType(S, 1, SS_INT32);
    ssSetNumSFcnParams(S, 0);
  }
  static void InitializeSampleTimes(SimStruct* S) {
    ssSetSampleTime(S, 0, 0.0);
    ssSetOffsetTime(S, 0, 0.0);
    ssSetSampleTime(S, 1, 0.0);
    ssSetOffsetTime(S, 1, 1.0);
  }
  static void Outputs(SimStruct* S, int_T) {
    const real_T* x = ssGetContStates(S);
    if (ssIsSampleHit(S, 1, 0)) *static_cast<double*>(ssGetDWork(S, 0)) = *ssGetInputPortRealSignalPtrs(S, 0)[0];
    if (ssIsMajorTimeStep(S)) *static_cast<int32_T*>(ssGetDWork(S, 1)) = x[0] > 0.5 ? 1 : 0;
    real_T* y = ssGetOutputPortRealSignal(S, 0);
    y[0] = x[0] + 2.0 * x[1];
    y[1] = x[0] * x[1];
  }
  static void Derivatives(SimStruct* S) {
    const real_T* x = ssGetContStates(S);
    const double w = *static_cast<double*>(ssGetDWork(S, 0));
    const bool s = *static_cast<int32_T*>(ssGetDWork(S, 1)) != 0;
    ssGetdX(S)[0] = x[1];
    ssGetdX(S)[1] = -4.0 * std::sin(x[0]) - 0.5 * x[1] + 3.0 * w * w + (s ? 1.0 : 0.0);
  }
  static constexpr SFunctionMethods kMethods{.mdlInitializeSizes = &InitializeSizes,
                                             .mdlCheckParameters = nullptr,
                                             .mdlInitializeSampleTimes = &InitializeSampleTimes,
                                             .mdlStart = nullptr,
                                             .mdlInitializeConditions = nullptr,
                                             .mdlOutputs = &Outputs,
                                             .mdlUpdate = nullptr,
                                             .mdlDerivatives = &Derivatives,
                                             .mdlZeroCrossings = nullptr,
                                             .mdlGetTimeOfNextVarHit = nullptr,
                                             .mdlTerminate = nullptr};
};

void StartLinked(host::BlockInstance& block) {
  block.SetParameters({});
  ASSERT_EQ(block.InitializeSizes(), nullptr);
  ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
  block.AllocateVectors();
  const int_T tasks[] = {0, 1};
  block.SetRootSampleTimes(2, tasks);
  ASSERT_EQ(block.Start(), nullptr);
}

// Entries within 1e-7 of the expected matrix, relative to max(1, |expected|).
void ExpectMatrix(const sim::Matrix& actual, const sim::Matrix& expected, const char* name) {
  ASSERT_EQ(actual.rows, expected.rows) << name;
  ASSERT_EQ(actual.columns, expected.columns) << name;
  for (std::size_t r = 0; r < expected.rows; ++r) {
    for (std::size_t c = 0; c < expected.columns; ++c) {
      EXPECT_NEAR(actual(r, c), expected(r, c), 1e-7 * std::max(1.0, std::fabs(expected(r, c))))
          << name << "(" << r << ", " << c << ")";
    }
  }
}

TEST(LinearizeSmallBlock, GivesTheClosedFormJacobiansWithTheDecisionsOfThePoint) {
  struct Case {
    double x1, x2, w;
  };
  // The second point lies within a step of the decision's edge: the state
  // columns keep the decision taken at the point and see no jump.
  for (const Case& p : {Case{0.3, -0.7, 1.5}, Case{0.5 - 1e-7, 0.2, -2.0}}) {
    host::BlockInstance block(HeldCommandPendulum::kMethods);
    StartLinked(block);
    const sim::Linearization lin = sim::Linearize(block, {0.0, {p.x1, p.x2}, {p.w}});
    sim::Matrix a(2, 2), b(2, 1), c(2, 2), d(2, 1);
    a(0, 1) = 1.0;
    a(1, 0) = -4.0 * std::cos(p.x1);
    a(1, 1) = -0.5;
    b(1, 0) = 6.0 * p.w;
    c(0, 0) = 1.0;
    c(0, 1) = 2.0;
    c(1, 0) = p.x2;
    c(1, 1) = p.x1;
    ExpectMatrix(lin.a, a, "A");
    ExpectMatrix(lin.b, b, "B");
    ExpectMatrix(lin.c, c, "C");
    ExpectMatrix(lin.d, d, "D");
    EXPECT_TRUE(lin.held.empty());
    EXPECT_TRUE(lin.kinks.empty());
    EXPECT_NEAR(lin.derivatives[1], -4.0 * std::sin(p.x1) - 0.5 * p.x2 + 3.0 * p.w * p.w, 1e-12);
  }
}

TEST(LinearizeSmallBlock, RefusesAPointOfTheWrongSizeOrNotFinite) {
  host::BlockInstance block(HeldCommandPendulum::kMethods);
  StartLinked(block);
  EXPECT_THROW(sim::Linearize(block, {0.0, {0.1}, {1.0}}), sim::SimulationError);
  EXPECT_THROW(sim::Linearize(block, {0.0, {0.1, 0.2}, {}}), sim::SimulationError);
  EXPECT_THROW(sim::Linearize(block, {0.0, {0.1, NAN}, {1.0}}), sim::SimulationError);
  sim::LinearizationOptions options;
  options.stateScales = {1.0, 0.0};
  EXPECT_THROW(sim::Linearize(block, {0.0, {0.1, 0.2}, {1.0}}, options), sim::SimulationError);
}

// TAVIRON's states in index order.
struct Rig {
  double phiE = 0.0, phiA = 0.0, lagE = 0.0, lagA = 0.0, rateE = 0.0, rateA = 0.0;
  double cmdE = 0.0, cmdA = 0.0;

  sim::OperatingPoint Point() const { return {0.0, {phiE, phiA, lagE, lagA, 0.0, 0.0, rateE, rateA}, {cmdE, cmdA}}; }
};

// The torque dead zones as the description file names them.
std::vector<sim::DeadZone> RigDeadZones() {
  return {{"torque_a", taviron::kRegionTorqueA, 0, 0, 1}, {"torque_e", taviron::kRegionTorqueE, 0, 0, 1}};
}

class LinearizeTwinRotor : public TwinRotorBlock {};

TEST_F(LinearizeTwinRotor, RotorLagsKinematicsAndTheLockedAxisHaveTheirClosedForms) {
  Prepare({1.0, 0.0, 0.0, 0.0});  // azimuth locked
  // Both rotors spinning, the elevation torque above its dead zone.
  const Rig rig{.phiE = 0.1, .lagE = 1.2, .lagA = 0.5, .rateE = 0.05, .cmdE = 8.0, .cmdA = 3.0};
  const sim::Linearization lin = sim::Linearize(block, rig.Point());

  using namespace taviron;
  const double omegaE = 500.0 * rig.lagE, omegaA = 1620.0 * rig.lagA;
  sim::Matrix a(8, 8), b(8, 2), c(4, 8), d(4, 2);
  a(phi_e, phi_e_rate) = 1.0;
  a(phi_a, phi_a_rate) = 1.0;
  a(rotor_e_lag, rotor_e_lag) = -6.666666666666667;
  a(rotor_a_lag, rotor_a_lag) = -4.0;
  a(rotor_a_angle, rotor_a_lag) = kRadToDeg * 1620.0;
  a(rotor_e_angle, rotor_e_lag) = kRadToDeg * 500.0;
  // Elevation: thrust of the elevation rotor less the azimuth rotor's cross term, both through the
  // dead zone's outer slope; viscous friction. The locked azimuth only coasts.
  a(phi_e_rate, rotor_e_lag) = 1.7999999999999998 * 500.0 * (0.0004 + 2.0 * 6e-07 * omegaE);
  a(phi_e_rate, rotor_a_lag) = -1.7999999999999998 * 1620.0 * (3e-05 + 2.0 * 1.56e-08 * omegaA);
  a(phi_e_rate, phi_e_rate) = -0.8699999999999999;
  a(phi_a_rate, phi_a_rate) = -0.495;
  b(rotor_e_lag, rotor_e_cmd) = 1.0;  // both commands outside their dead bands, inside their limits
  b(rotor_a_lag, rotor_a_cmd) = 1.0;
  c(phi_e_deg_port, phi_e) = kRadToDeg;
  c(phi_a_deg_port, phi_a) = kRadToDeg;
  c(rotor_e_speed_port, rotor_e_lag) = 500.0;
  c(rotor_a_speed_port, rotor_a_lag) = 1620.0;
  ExpectMatrix(lin.a, a, "A");
  ExpectMatrix(lin.b, b, "B");
  ExpectMatrix(lin.c, c, "C");
  ExpectMatrix(lin.d, d, "D");
  EXPECT_TRUE(lin.held.empty());
  EXPECT_TRUE(lin.kinks.empty());
}

// The block from `x` under constant inputs `u`, by classical Runge-Kutta with a major step at the
// start of each step (the decisions and the held inputs of that step); the outputs of every step.
std::vector<std::vector<double>> NonlinearRun(host::BlockInstance& block, std::vector<double> x,
                                              const std::vector<double>& u, double dt, int steps) {
  const auto f = [&](const std::vector<double>& at) {
    std::copy(at.begin(), at.end(), block.states().begin());
    block.Outputs();
    block.Derivatives();
    return std::vector<double>(block.derivatives().begin(), block.derivatives().end());
  };
  std::vector<std::vector<double>> outputs;
  for (int step = 0; step < steps; ++step) {
    std::copy(x.begin(), x.end(), block.states().begin());
    for (std::size_t i = 0; i < u.size(); ++i) block.input(static_cast<int_T>(i))[0] = u[i];
    block.SetMajorTimeStep(true);
    block.SetAllTaskHits(true);
    block.Outputs();
    block.Update();
    x.assign(block.states().begin(), block.states().end());
    std::vector<double> y;
    for (int port = 0; port < block.sizes().numOutputPorts; ++port) y.push_back(block.output(port)[0]);
    outputs.push_back(y);
    block.SetMajorTimeStep(false);
    block.SetAllTaskHits(false);
    const auto shifted = [&](const std::vector<double>& k, double by) {
      std::vector<double> at = x;
      for (std::size_t i = 0; i < at.size(); ++i) at[i] += by * k[i];
      return at;
    };
    const std::vector<double> k1 = f(x), k2 = f(shifted(k1, dt / 2)), k3 = f(shifted(k2, dt / 2)),
                              k4 = f(shifted(k3, dt));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += dt / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
  }
  return outputs;
}

// dy of the linear model from dx0 under a constant du, by the same Runge-Kutta steps.
std::vector<std::vector<double>> LinearRun(const sim::Linearization& lin, std::vector<double> dx,
                                           const std::vector<double>& du, double dt, int steps) {
  const auto f = [&](const std::vector<double>& at) {
    std::vector<double> dot(at.size(), 0.0);
    for (std::size_t r = 0; r < at.size(); ++r) {
      for (std::size_t c = 0; c < at.size(); ++c) dot[r] += lin.a(r, c) * at[c];
      for (std::size_t c = 0; c < du.size(); ++c) dot[r] += lin.b(r, c) * du[c];
    }
    return dot;
  };
  std::vector<std::vector<double>> outputs;
  for (int step = 0; step < steps; ++step) {
    std::vector<double> dy(lin.c.rows, 0.0);
    for (std::size_t r = 0; r < dy.size(); ++r) {
      for (std::size_t c = 0; c < dx.size(); ++c) dy[r] += lin.c(r, c) * dx[c];
      for (std::size_t c = 0; c < du.size(); ++c) dy[r] += lin.d(r, c) * du[c];
    }
    outputs.push_back(dy);
    const auto shifted = [&](const std::vector<double>& k, double by) {
      std::vector<double> at = dx;
      for (std::size_t i = 0; i < at.size(); ++i) at[i] += by * k[i];
      return at;
    };
    const std::vector<double> k1 = f(dx), k2 = f(shifted(k1, dt / 2)), k3 = f(shifted(k2, dt / 2)),
                              k4 = f(shifted(k3, dt));
    for (std::size_t i = 0; i < dx.size(); ++i) dx[i] += dt / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
  }
  return outputs;
}

TEST_F(LinearizeTwinRotor, ALinearSimulationFollowsTheNonlinearRigForSmallDeviations) {
  Prepare({1.0, 0.0, 0.0, 0.0});
  // Steady motion: the elevation rotor at the lag its command holds, the elevation rising at the rate
  // where friction balances the torque. Nothing depends on the elevation angle away from the stops,
  // so the Jacobian holds all along this trajectory.
  Rig rig{.lagE = 8.0 / 6.666666666666667, .cmdE = 8.0};
  rig.rateE = sim::EvaluateAt(block, rig.Point()).derivatives[taviron::phi_e_rate] / 0.8699999999999999;
  const sim::OperatingPoint point = rig.Point();
  const sim::Linearization lin = sim::Linearize(block, point);

  constexpr double kDt = 1e-3;
  constexpr int kSteps = 1000;
  const auto nominal = NonlinearRun(block, point.states, point.inputs, kDt, kSteps);
  // The deviation's error relative to its size, for deviations scaled by `s`.
  const auto error = [&](double s) {
    std::vector<double> dx(8, 0.0), du = {0.1 * s, 0.0};
    dx[taviron::rotor_e_lag] = 0.02 * s;
    dx[taviron::phi_e_rate] = -0.02 * s;
    std::vector<double> x = point.states, u = point.inputs;
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += dx[i];
    u[0] += du[0];
    const auto perturbed = NonlinearRun(block, x, u, kDt, kSteps);
    const auto linear = LinearRun(lin, dx, du, kDt, kSteps);
    double largest = 0.0, worst = 0.0;
    for (int step = 0; step < kSteps; ++step) {
      for (std::size_t r = 0; r < linear[0].size(); ++r) {
        largest = std::max(largest, std::fabs(linear[step][r]));
        worst = std::max(worst, std::fabs(perturbed[step][r] - nominal[step][r] - linear[step][r]));
      }
    }
    return worst / largest;
  };
  const double full = error(1.0), half = error(0.5);
  EXPECT_LT(full, 0.02);
  // What is left is of second order: it halves with the deviation.
  EXPECT_LT(half, 0.6 * full);
  EXPECT_GT(half, 0.4 * full);
}

struct StopCase {
  Rig rig;
  bool fromAbove;  // the upper stop: the angle is set back when raised; the lower: when lowered

  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << (c.fromAbove ? "upper stop" : "lower stop"); }
};

class LinearizeAtAStop : public TwinRotorBlock, public testing::WithParamInterface<StopCase> {};

TEST_P(LinearizeAtAStop, TheHeldElevationIsReportedAndHeldInTheModel) {
  Prepare({1.0, 0.0, 0.0, 0.0});
  const StopCase& c = GetParam();
  const sim::Linearization lin = sim::Linearize(block, c.rig.Point());
  ASSERT_EQ(lin.held.size(), 2u);
  EXPECT_EQ(lin.held[0].state, static_cast<std::size_t>(taviron::phi_e));
  EXPECT_TRUE(lin.held[0].disabled);
  EXPECT_EQ(lin.held[0].setBackWhenRaised, c.fromAbove);
  EXPECT_EQ(lin.held[0].setBackWhenLowered, !c.fromAbove);
  EXPECT_EQ(lin.held[1].state, static_cast<std::size_t>(taviron::phi_e_rate));
  EXPECT_FALSE(lin.held[1].disabled);  // the rate is held by the block's reset, not by a flag
  EXPECT_EQ(sim::HoldReason(lin.held[1]), "set back by a major step when raised and when lowered");
  for (const std::size_t s : {std::size_t{taviron::phi_e}, std::size_t{taviron::phi_e_rate}}) {
    for (std::size_t k = 0; k < 8; ++k) {
      EXPECT_EQ(lin.a(s, k), 0.0) << "row " << s;
      EXPECT_EQ(lin.a(k, s), 0.0) << "column " << s;
    }
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(lin.c(k, s), 0.0) << "column " << s;
    for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(lin.b(s, k), 0.0) << "row " << s;
  }
  EXPECT_NEAR(lin.a(taviron::rotor_e_lag, taviron::rotor_e_lag), -6.666666666666667, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(
    TwinRotor, LinearizeAtAStop,
    testing::Values(StopCase{{.phiE = taviron::PHI_E_MAX, .lagE = 9.5 / 6.666666666666667, .cmdE = 9.5}, true},
                    StopCase{{.phiE = -taviron::PHI_E_MAX}, false}));

TEST_F(LinearizeTwinRotor, APointInsideTheDeadZoneIsReportedAndTheOptionTakesItsOuterSlope) {
  Prepare({1.0, 0.0, 0.0, 0.0});
  // At rest at 10 degrees: the elevation rotor's thrust balances the weight within the dead zone.
  const Rig rig{.phiE = 10.0 / kRadToDeg, .lagE = 0.9, .cmdE = 6.0};
  sim::LinearizationOptions options;
  options.deadZones = RigDeadZones();
  const sim::Linearization exact = sim::Linearize(block, rig.Point(), options);
  options.outerSlope = true;
  const sim::Linearization outer = sim::Linearize(block, rig.Point(), options);

  ASSERT_EQ(exact.deadZones.size(), 2u);
  for (const sim::Linearization* lin : {&exact, &outer}) {
    EXPECT_TRUE(lin->deadZones[1].inside);
    EXPECT_EQ(lin->deadZones[1].region, 0);
    EXPECT_TRUE(lin->deadZones[0].inside);  // the locked azimuth has no torque at all
    EXPECT_EQ(lin->derivatives[taviron::phi_e_rate], 0.0);  // the exact block at rest either way
  }
  EXPECT_FALSE(exact.deadZones[1].outerSlope);
  EXPECT_TRUE(outer.deadZones[1].outerSlope);
  // No path from the rotor to the acceleration inside the zone; on the outer slope, the thrust's.
  EXPECT_EQ(exact.a(taviron::phi_e_rate, taviron::rotor_e_lag), 0.0);
  const double omegaE = 500.0 * rig.lagE;
  EXPECT_NEAR(outer.a(taviron::phi_e_rate, taviron::rotor_e_lag),
              1.7999999999999998 * 500.0 * (0.0004 + 2.0 * 6e-07 * omegaE), 1e-7);
  EXPECT_EQ(outer.a(taviron::rotor_e_lag, taviron::rotor_e_lag), exact.a(taviron::rotor_e_lag, taviron::rotor_e_lag));
}

// A state given beyond what the block allows is moved by its major step; the model says so.
TEST_F(LinearizeTwinRotor, AStateTheBlockClampsIsReportedWithTheValueGiven) {
  Prepare({1.0, 0.0, 0.0, 0.0});
  const sim::Linearization beyond = sim::Linearize(block, Rig{.phiE = 1.0, .cmdE = 6.0}.Point());
  ASSERT_EQ(beyond.clamped.size(), 1u);
  EXPECT_EQ(beyond.clamped[0].state, static_cast<std::size_t>(taviron::phi_e));
  EXPECT_EQ(beyond.clamped[0].given, 1.0);
  EXPECT_EQ(beyond.point.states[taviron::phi_e], taviron::PHI_E_MAX);
  EXPECT_TRUE(sim::Linearize(block, Rig{.phiE = 0.2, .cmdE = 6.0}.Point()).clamped.empty());
}

// The command's conditioning in its column: at the dead band's edge the drive jumps, at the limit it bends.
TEST_F(LinearizeTwinRotor, ACommandOnTheEdgeOfItsDeadBandIsAJumpAndOneAtItsLimitAKink) {
  Prepare({1.0, 0.0, 0.0, 0.0});
  struct Case {
    double command;
    bool jump;
  };
  // At 2.0 the command is still inside the band (drive 0); just above, it passes whole (drive 2).
  // At 9.5 it passes with slope 1 below and is limited above.
  for (const Case c : {Case{2.0, true}, Case{9.5, false}}) {
    SCOPED_TRACE(c.command);
    const sim::Linearization lin = sim::Linearize(block, Rig{.cmdE = c.command}.Point());
    ASSERT_EQ(lin.kinks.size(), 1u);
    const sim::Kink& kink = lin.kinks[0];
    EXPECT_EQ(kink.variable.kind, sim::Variable::Kind::kInput);
    EXPECT_EQ(kink.variable.index, static_cast<std::size_t>(taviron::rotor_e_cmd));
    EXPECT_EQ(kink.row, static_cast<std::size_t>(taviron::rotor_e_lag));
    EXPECT_EQ(kink.jump, c.jump);
    if (c.jump) {
      EXPECT_EQ(kink.backward, 0.0);
      EXPECT_GT(kink.forward, 1e5);
    } else {
      EXPECT_NEAR(kink.backward, 1.0, 1e-6);
      EXPECT_EQ(kink.forward, 0.0);
    }
  }
}

TEST_F(LinearizeTwinRotor, LeavesTheHostsAndTheBlocksMemoryAsAPauseLeftThem) {
  Prepare({0.0, 0.0, 0.0, 0.0});
  // A pause: the outputs of a major step at some point, the update not yet run.
  const Rig entry{.phiE = 0.2, .lagE = 0.7, .lagA = -0.3, .rateE = -0.1, .cmdE = 4.0, .cmdA = -2.0};
  const std::vector<double> entryStates = entry.Point().states;
  std::copy(entryStates.begin(), entryStates.end(), block.states().begin());
  SetCommands(entry.cmdE, entry.cmdA);
  Outputs(true, true);
  const host::BlockInstance::Memory before = block.SaveMemory();
  const taviron::BlockSignals signalsBefore = signals();
  const std::vector<double> remembered(NonContMemory(&block.record()),
                                       NonContMemory(&block.record()) + taviron::kNumNonContSignals);

  // Elsewhere: the upper stop, with the rate reset and the stop flags the entry does not have.
  sim::Linearize(block, Rig{.phiE = taviron::PHI_E_MAX, .lagE = 1.4, .cmdE = 9.5}.Point());

  const host::BlockInstance::Memory after = block.SaveMemory();
  EXPECT_EQ(after.states, before.states);
  EXPECT_EQ(after.derivatives, before.derivatives);
  EXPECT_EQ(after.disabled, before.disabled);
  EXPECT_EQ(after.inputs, before.inputs);
  EXPECT_EQ(after.outputs, before.outputs);
  EXPECT_EQ(after.dwork, before.dwork);
  EXPECT_EQ(after.taskHits, before.taskHits);
  EXPECT_EQ(after.majorTimeStep, before.majorTimeStep);
  EXPECT_EQ(std::memcmp(&signals(), &signalsBefore, sizeof signalsBefore), 0);
  EXPECT_EQ(std::vector<double>(NonContMemory(&block.record()),
                                NonContMemory(&block.record()) + taviron::kNumNonContSignals),
            remembered);
}

TEST_F(LinearizeTwinRotor, GivesTheSameBitsEveryTime) {
  Prepare({0.0, 0.0, 0.0, 0.0});
  const Rig rig{.phiE = -0.3, .lagE = 1.1, .lagA = 0.4, .rateE = 0.2, .rateA = -0.1, .cmdE = 7.0, .cmdA = 2.5};
  const sim::Linearization first = sim::Linearize(block, rig.Point());
  const sim::Linearization second = sim::Linearize(block, rig.Point());
  EXPECT_EQ(first.a.values, second.a.values);
  EXPECT_EQ(first.b.values, second.b.values);
  EXPECT_EQ(first.c.values, second.c.values);
}

TEST(LinearizePausedSimulation, TheRunGoesOnAsIfNothingHadBeenEvaluated) {
  // Full thrust into the upper stop, then none from 5 s: paused on the way up, at the stop and on
  // the way down, each time linearized at the pause and somewhere else entirely, and trimmed.
  const auto run = [](bool linearize) {
    sim::BlockSetup setup;
    setup.library = host::BlockLibrary::OpenByName("TAVIRON");
    for (double value : {0.0, 0.0, 0.0, 0.0}) setup.parameters.push_back(testing_support::Scalar(value));
    setup.inputs = engine_testing::Sources(std::make_unique<engine_testing::Step>(9.5, 0.0, 5.0),
                                           std::make_unique<engine_testing::Constant>(2.0));
    engine_testing::Rows log;
    sim::Simulation simulation(std::move(setup), engine_testing::Options(12.0), log);
    for (const double pause : {1.5, 4.0, 7.0}) {
      simulation.AdvanceTo(pause);
      if (!linearize) continue;
      const sim::Linearization here = sim::Linearize(simulation);
      EXPECT_EQ(here.point.time, pause);
      sim::Linearize(simulation, Rig{.phiE = -0.4, .lagE = 1.3, .lagA = -0.8, .rateE = 0.3, .cmdE = 6.5}.Point());
      sim::TrimRequest rest;
      rest.point = {pause, {0.1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {6.0, 2.0}};
      rest.freeStates = {false, false, true, true, false, false, false, false};
      rest.freeInputs = {true, false};
      rest.inputRanges = {{0.0, 9.5}, {}};
      rest.restingDerivatives = {true, true, true, true, false, false, true, true};
      try {
        sim::Trim(simulation, rest);
      } catch (const sim::TrimError&) {
        // found or not, the run goes on as before
      }
    }
    simulation.AdvanceTo(12.0);
    simulation.Finish();
    return log.Bytes();
  };
  EXPECT_EQ(run(true), run(false));
}

class LinearizeArmPendulum : public ArmPendulumBlock {};

TEST_F(LinearizeArmPendulum, HangingPendulumHasItsClosedFormsAndTheDelayIsHeld) {
  Prepare(0.0, -90.0);
  UseFullRoot();
  const double hanging = -3.141592653589793 / 2.0;
  // The rates' typical magnitudes are those of the smoothed dry friction, tanh(200 w) and tanh(400 w).
  sim::LinearizationOptions options;
  options.stateScales = {1.0, 1.0, 1.0 / 200.0, 1.0 / 400.0};
  const sim::Linearization lin = sim::Linearize(block, {0.0, {0.0, hanging, 0.0, 0.0}, {2.0}}, options);
  using namespace peldrask;
  // Gravity about the hanging position, the smoothed dry friction's slope at rest plus the viscous
  // term, the motor gain on the arm and its push on the pendulum through 0.22 * 7.9479 * sin phi_p.
  EXPECT_NEAR(lin.a(phi_p_rate, phi_p), -77.9689, 1e-5);
  EXPECT_NEAR(lin.a(phi_p_rate, phi_p_rate), -(0.2 * 400.0 + 0.396), 1e-5);
  EXPECT_NEAR(lin.a(phi_a_rate, phi_a_rate), -(3.4188 + 0.2453 * 200.0), 1e-5);
  EXPECT_NEAR(lin.a(phi_p_rate, phi_a_rate), 0.22 * 7.9479 * -1.0 * -(3.4188 + 0.2453 * 200.0), 1e-4);
  EXPECT_NEAR(lin.b(phi_a_rate, motor_cmd), 10.8547, 1e-6);
  EXPECT_NEAR(lin.b(phi_p_rate, motor_cmd), 0.22 * 7.9479 * -1.0 * 10.8547, 1e-6);
  EXPECT_NEAR(lin.c(phi_p_deg_port, phi_p), kRadToDeg, 1e-7);
  ASSERT_EQ(lin.heldDiscreteStates.size(), 1u);
  EXPECT_EQ(lin.heldDiscreteStates[0], static_cast<std::size_t>(kAccelPDelay));
  EXPECT_TRUE(lin.held.empty());
}

}  // namespace
