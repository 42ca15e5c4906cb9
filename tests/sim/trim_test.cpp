// Trim of the twin rotor: the elevation held at rest inside its dead zone (a band of holding
// commands), a steady climb (one command), and points no command within its range can hold.
#include "sim/trim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "host/block_library.h"
#include "sim/simulation.h"
#include "tests/sim/engine_support.h"
#include "tests/support/parameter_arrays.h"
#include "tests/twin_rotor/twin_rotor_fixture.h"

namespace {

using testing_support::TwinRotorBlock;

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kLagRate = 6.666666666666667;  // the elevation rotor's lag: drive / lag at rest

// The elevation command whose rotor, at rest in its lag, gives the thrust torque `thrust`:
// 6e-07 w^2 + 0.0004 w = thrust with w = 500 * command / kLagRate.
double CommandForThrust(double thrust) {
  const double omega = (-0.0004 + std::sqrt(0.0004 * 0.0004 + 4.0 * 6e-07 * thrust)) / (2.0 * 6e-07);
  return omega * kLagRate / 500.0;
}

// The elevation at `elevationDeg`, the rates fixed at `rate`, the azimuth at 0 with its command at
// 0: the rotor lags free, the elevation command free within `range`, every derivative resting
// but the rotors' turned angles (and the elevation's own, when it climbs).
sim::TrimRequest Hold(double elevationDeg, double request, sim::Range range, double rate = 0.0) {
  using namespace taviron;
  sim::TrimRequest trim;
  trim.point.states = {elevationDeg * kDegToRad, 0.0, 0.0, 0.0, 0.0, 0.0, rate, 0.0};
  trim.point.inputs = {request, 0.0};
  trim.freeStates.assign(8, false);
  trim.freeStates[rotor_e_lag] = trim.freeStates[rotor_a_lag] = true;
  trim.freeInputs = {true, false};
  trim.inputRanges = {range, {}};
  trim.restingDerivatives.assign(8, true);
  trim.restingDerivatives[rotor_a_angle] = trim.restingDerivatives[rotor_e_angle] = false;
  if (rate != 0.0) trim.restingDerivatives[phi_e] = false;
  trim.stateNames = {"phi_e", "phi_a", "rotor_e_lag", "rotor_a_lag", "rotor_a_angle", "rotor_e_angle", "phi_e_rate",
                     "phi_a_rate"};
  trim.inputNames = {"rotor_e_cmd", "rotor_a_cmd"};
  return trim;
}

class TrimTwinRotor : public TwinRotorBlock {};

TEST_F(TrimTwinRotor, AtRestInsideTheDeadZoneEveryCommandOfTheBandHoldsAndTheRequestIsKeptOrMovedToItsEdge) {
  Prepare({1.0, 0.0, 0.0, 0.0});  // azimuth locked
  // Gravity is a bias torque of 0.2943; the dead zone passes nothing from -0.03 to 0.05 about it.
  const double lower = CommandForThrust(0.2943 - 0.03), upper = CommandForThrust(0.2943 + 0.05);
  struct Case {
    double request, expected;
    bool inside;
  };
  for (const Case& c : {Case{6.0, 6.0, true}, Case{3.0, lower, false}, Case{9.0, upper, false}}) {
    SCOPED_TRACE("request " + std::to_string(c.request));
    const sim::TrimResult result = sim::Trim(block, Hold(10.0, c.request, {0.0, 9.5}));
    ASSERT_EQ(result.bands.size(), 1u);
    const sim::HoldingBand& band = result.bands[0];
    EXPECT_EQ(band.input, static_cast<std::size_t>(taviron::rotor_e_cmd));
    EXPECT_NEAR(band.band.lower, lower, 1e-6);
    EXPECT_NEAR(band.band.upper, upper, 1e-6);
    EXPECT_EQ(band.requested, c.request);
    EXPECT_EQ(band.requestInside, c.inside);
    EXPECT_NEAR(result.point.inputs[taviron::rotor_e_cmd], c.expected, 1e-6);
    EXPECT_EQ(result.point.inputs[taviron::rotor_a_cmd], 0.0);
    EXPECT_NEAR(result.point.states[taviron::rotor_e_lag], result.point.inputs[taviron::rotor_e_cmd] / kLagRate, 1e-9);
    EXPECT_EQ(result.point.states[taviron::phi_e], 10.0 * kDegToRad);
    // The residual: the derivatives that must rest do, at the block's own evaluation of the point.
    EXPECT_LE(result.residual, 1e-10);
    const sim::PointValues check = sim::EvaluateAt(block, result.point);
    for (const int state : {taviron::phi_e, taviron::phi_a, taviron::rotor_e_lag, taviron::rotor_a_lag,
                            taviron::phi_e_rate, taviron::phi_a_rate}) {
      EXPECT_LE(std::fabs(check.derivatives[static_cast<std::size_t>(state)]), 1e-10) << "state " << state;
    }
  }
}

TEST_F(TrimTwinRotor, ASteadyClimbHasOneCommand) {
  Prepare({1.0, 0.0, 0.0, 0.0});
  // Rising at 0.1 rad/s, the torque past the zone's upper edge pays for the viscous friction.
  const double torque = 0.05 + 0.8699999999999999 * 0.1 / 1.7999999999999998;
  const sim::TrimResult result = sim::Trim(block, Hold(0.0, 6.0, {0.0, 9.5}, 0.1));
  EXPECT_TRUE(result.bands.empty());
  EXPECT_NEAR(result.point.inputs[taviron::rotor_e_cmd], CommandForThrust(0.2943 + torque), 1e-8);
  EXPECT_LE(result.residual, 1e-10);
}

TEST_F(TrimTwinRotor, NoEquilibriumWithinTheRangeIsAClearError) {
  struct Case {
    const char* name;
    double blockA;
    sim::Range range;
    double request;
    const char* says;
    const char* advice;  // what the message says to free; empty: nothing
  };
  const Case cases[] = {
      // The most thrust the range allows falls short of the weight: the closest point is at that bound,
      // also from a request whose descent would end inside the command's dead band.
      {"commands too weak", 1.0, {0.0, 4.0}, 6.0, "with rotor_e_cmd at its upper bound 4", ""},
      {"commands too weak, asked inside the range", 1.0, {0.0, 4.0}, 3.0, "with rotor_e_cmd at its upper bound 4", ""},
      {"commands too weak, asked inside the dead band",
       1.0,
       {0.0, 4.0},
       1.0,
       "with rotor_e_cmd at its upper bound 4",
       ""},
      // With the azimuth free, the elevation rotor's reaction torque turns the rig whatever it does,
      // unless the azimuth rotor's command is freed too.
      {"reaction torque",
       0.0,
       {0.0, 9.5},
       6.0,
       "phi_a_rate",
       "; rotor_a_cmd is held fixed: freeing it may hold the point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::BlockInstance fresh(taviron::kMethods);
    fresh.SetParameters(testing_support::Scalars({c.blockA, 0.0, 0.0, 0.0}));
    ASSERT_EQ(fresh.InitializeSizes(), nullptr);
    ASSERT_EQ(fresh.InitializeSampleTimes(), nullptr);
    fresh.AllocateVectors();
    const int_T tasks[] = {0, 1};
    fresh.SetRootSampleTimes(2, tasks);
    ASSERT_EQ(fresh.Start(), nullptr);
    try {
      sim::Trim(fresh, Hold(10.0, c.request, c.range));
      ADD_FAILURE() << "no error";
    } catch (const sim::TrimError& error) {
      const std::string what = error.what();
      EXPECT_EQ(what.rfind("no equilibrium within the ranges: the derivative of ", 0), 0u) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
      if (std::string(c.advice).empty()) {
        EXPECT_EQ(what.find("free"), std::string::npos) << what;
      } else {
        EXPECT_NE(what.find(c.advice), std::string::npos) << what;
      }
      EXPECT_GT(error.closest().residual, 1e-6);
      EXPECT_GE(error.closest().point.inputs[0], c.range.lower);
      EXPECT_LE(error.closest().point.inputs[0], c.range.upper);
    }
  }
}

// With both commands free and the azimuth free too, each command's band is the one with the other
// command at its trimmed value; a request inside both bands is the answer as it stands.
TEST_F(TrimTwinRotor, WithTwoFreeInputsARequestInsideEveryBandIsReturnedUnchanged) {
  Prepare({0.0, 0.0, 0.0, 0.0});
  sim::TrimRequest request = Hold(10.0, 6.0, {0.0, 9.5});
  request.point.inputs = {6.0, 1.6};
  request.freeInputs = {true, true};
  request.inputRanges = {{0.0, 9.5}, {-9.5, 9.5}};
  const sim::TrimResult result = sim::Trim(block, request);
  EXPECT_EQ(result.point.inputs, (std::vector<double>{6.0, 1.6}));
  ASSERT_EQ(result.bands.size(), 2u);
  for (const sim::HoldingBand& band : result.bands) {
    SCOPED_TRACE("input " + std::to_string(band.input));
    EXPECT_TRUE(band.requestInside);
    EXPECT_LT(band.band.lower, band.requested);
    EXPECT_GT(band.band.upper, band.requested);
  }
  EXPECT_LE(result.residual, 1e-10);
}

// A fixed state the block clamps (the elevation beyond its stop) cannot be trimmed at the value asked for.
TEST_F(TrimTwinRotor, AFixedStateBeyondWhatTheBlockAllowsIsRefusedNamingTheValueItHolds) {
  Prepare({1.0, 0.0, 0.0, 0.0});
  for (const double elevation : {60.0, -50.0}) {
    SCOPED_TRACE(elevation);
    try {
      sim::Trim(block, Hold(elevation, 6.0, {0.0, 9.5}));
      ADD_FAILURE() << "no error";
    } catch (const sim::TrimError& error) {
      const std::string what = error.what();
      EXPECT_EQ(
          what.rfind("the block holds phi_e at " + sim::FormatNumber(std::copysign(taviron::PHI_E_MAX, elevation)), 0),
          0u)
          << what;
    }
  }
  EXPECT_NO_THROW(sim::Trim(block, Hold(45.0, 6.0, {0.0, 9.5})));  // at the stop itself
}

// A fixed input that acts on the derivative that stays off zero, through a free state, is named.
TEST_F(TrimTwinRotor, NoEquilibriumNamesTheFixedInputThatActsOnWhatStaysOff) {
  Prepare({1.0, 0.0, 0.0, 0.0});
  sim::TrimRequest request = Hold(10.0, 4.0, {});  // too little thrust, outside the dead zones
  request.freeInputs = {false, false};
  try {
    sim::Trim(block, request);
    ADD_FAILURE() << "no error";
  } catch (const sim::TrimError& error) {
    EXPECT_NE(std::string(error.what()).find("; free rotor_e_cmd, which acts on it"), std::string::npos)
        << error.what();
  }
}

TEST_F(TrimTwinRotor, RefusesAMalformedRequest) {
  Prepare({1.0, 0.0, 0.0, 0.0});
  sim::TrimRequest empty = Hold(10.0, 6.0, {3.0, 2.0});
  EXPECT_THROW(sim::Trim(block, empty), sim::SimulationError);
  sim::TrimRequest nothingFree = Hold(10.0, 6.0, {0.0, 9.5});
  nothingFree.freeStates.assign(8, false);
  nothingFree.freeInputs = {false, false};
  EXPECT_THROW(sim::Trim(block, nothingFree), sim::SimulationError);
  sim::TrimRequest wrongSize = Hold(10.0, 6.0, {0.0, 9.5});
  wrongSize.restingDerivatives = {true};
  EXPECT_THROW(sim::Trim(block, wrongSize), sim::SimulationError);
}

}  // namespace

namespace {

// The arm and pendulum as a run leaves them paused at `pause`, its motor command square.
struct PausedArm {
  explicit PausedArm(double pause) {
    sim::BlockSetup setup;
    setup.library = host::BlockLibrary::OpenByName("PELDRASK");
    for (double value : {0.0, -90.0}) setup.parameters.push_back(testing_support::Scalar(value));
    setup.inputs = engine_testing::Sources(std::make_unique<engine_testing::Constant>(0.0));
    simulation = std::make_unique<sim::Simulation>(std::move(setup), engine_testing::Options(6.0), log);
    if (pause > 0.0) simulation->AdvanceTo(pause);
  }
  // The pendulum hanging at rest, the arm anywhere, the command free.
  sim::TrimRequest Hanging() const {
    sim::TrimRequest request;
    request.point = {simulation->time(), {0.0, -1.5707963267948966, 0.0, 0.0}, {0.0}};
    request.stateNames = {"phi_a", "phi_p", "phi_a_rate", "phi_p_rate"};
    request.inputNames = {"motor_cmd"};
    return request;
  }
  engine_testing::Rows log;
  std::unique_ptr<sim::Simulation> simulation;
};

// The unit delay holds the pendulum's acceleration: at rest it must hold what it stores, 0 up to
// rounding. At a hit of its rate (t = 0, 1 s) trim solves it with the rest; between hits it is held
// at the run's value, and the message says so.
TEST(TrimArmPendulum, TheDelayedAccelerationIsSolvedAtAHitOfItsRateAndNamedAsHeldBetweenHits) {
  for (const double pause : {0.0, 1.0}) {
    SCOPED_TRACE(pause);
    PausedArm arm(pause);
    const sim::TrimResult result = sim::Trim(*arm.simulation, arm.Hanging());
    EXPECT_TRUE(result.discreteStatesSolved);
    ASSERT_EQ(result.discreteStates.size(), 1u);
    EXPECT_LE(std::fabs(result.discreteStates[0]), 1e-12);
    EXPECT_LE(result.residual, 1e-10);
  }
  PausedArm between(0.5);
  try {
    const sim::TrimResult result = sim::Trim(*between.simulation, between.Hanging());
    EXPECT_FALSE(result.discreteStatesSolved);  // held, and it happens to hold
  } catch (const sim::TrimError& error) {
    EXPECT_NE(std::string(error.what()).find("discrete states are held at their values at this pause"),
              std::string::npos)
        << error.what();
  }
}

// Trimming at pauses, on and between the delay's hits, leaves the run as it would have been.
TEST(TrimArmPendulum, TheRunGoesOnAsIfNothingHadBeenTrimmed) {
  const auto run = [](bool trim) {
    PausedArm arm(0.0);
    for (const double pause : {0.0, 0.5, 1.0, 2.5}) {
      if (pause > arm.simulation->time()) arm.simulation->AdvanceTo(pause);
      if (!trim) continue;
      try {
        sim::Trim(*arm.simulation, arm.Hanging());
      } catch (const sim::TrimError&) {
        // found or not, the run goes on as before
      }
    }
    arm.simulation->Finish();
    return arm.log.Bytes();
  };
  EXPECT_EQ(run(true), run(false));
}

}  // namespace
