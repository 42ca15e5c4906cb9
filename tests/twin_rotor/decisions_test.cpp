// The twin-rotor decisions at their edges, with NaN and negative zero.
#include "twin_rotor/decisions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/command_conditioning.h"
#include "twin_rotor/taviron.h"

namespace {

// Runs tables of edge inputs through the pure decision functions of the rotor model: command
// conditioning, dead zones, remembered signs and branches, and hard-stop flags. A decision is
// taken in two steps, first a region or branch as an integer, then a value computed from it, so
// the tests check both halves. Floating-point results of the first two groups go through
// ExpectSame, since plain equality cannot tell -0.0 from 0.0 or match NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Equal including the sign of zero and NaN-ness.
void ExpectSame(double actual, double expected, const char* what) {
  // NaN compares unequal even to itself, so it needs its own test; its sign is not compared.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what;
  } else {
    EXPECT_EQ(actual, expected) << what;
    EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << what << ": sign of " << actual;
  }
}

TEST(TwinRotorDecisions, CommandConditioningOfBothRotors) {
  struct Case {
    double command, driveE, driveA;
  };
  // Band edges give zero and values beyond pass whole: 2.5 stays 2.5, not 0.5. A zeroed negative
  // command is -0.0 for drive_a, but 0.0 for drive_e, whose lower limit is 0.0.
  const Case cases[] = {
      {0.0, 0.0, 0.0},    {1.99, 0.0, 1.99},  {2.0, 0.0, 2.0},    {2.5, 2.5, 2.5},   {12.0, 9.5, 9.5},
      {-1.0, 0.0, -0.0},  {-3.0, 0.0, -3.0},  {1.2, 0.0, 0.0},    {-1.2, 0.0, -0.0}, {-1.3, 0.0, -1.3},
      {-20.0, 0.0, -9.5}, {kInf, 9.5, 9.5},   {-kInf, 0.0, -9.5}, {kNaN, kNaN, kNaN}, {-0.0, 0.0, -0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ExpectSame(ConditionCommand(c.command, -2.0, 2.0, 0.0, 9.5), c.driveE, "drive_e");
    ExpectSame(ConditionCommand(c.command, -1.2, 1.2, -9.5, 9.5), c.driveA, "drive_a");
  }
}

TEST(TwinRotorDecisions, DeadZonesOfBothTorques) {
  struct Case {
    double torque;
    double lower, upper;
    int region;
    double output;
  };
  // An edge belongs to the outer region though its output is still 0.0. NaN falls into region -1,
  // where the subtraction carries it through. Expected outputs repeat the subtraction because the
  // comparison is exact.
  const Case cases[] = {
      {0.005, -0.005, 0.005, 1, 0.0},          {0.0049, -0.005, 0.005, 0, 0.0},
      {-0.005, -0.005, 0.005, -1, 0.0},        {-0.0049, -0.005, 0.005, 0, 0.0},
      {-0.0, -0.005, 0.005, 0, 0.0},           {kNaN, -0.005, 0.005, -1, kNaN},
      {0.05, -0.03, 0.05, 1, 0.0},             {0.04, -0.03, 0.05, 0, 0.0},
      {-0.03, -0.03, 0.05, -1, 0.0},           {-0.2943, -0.03, 0.05, -1, -0.2943 - -0.03},
      {1.0, -0.03, 0.05, 1, 1.0 - 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.torque);
    const int region = taviron::DeadZoneRegion(c.torque, c.lower, c.upper);
    EXPECT_EQ(region, c.region);
    ExpectSame(taviron::DeadZoneOutput(c.torque, region, c.lower, c.upper), c.output, "output");
  }
}

TEST(TwinRotorDecisions, SignsBranchesAndStopFlags) {
  EXPECT_EQ(taviron::RememberedSign(3.0), 1);
  EXPECT_EQ(taviron::RememberedSign(-3.0), -1);
  EXPECT_EQ(taviron::RememberedSign(-0.0), 0);
  EXPECT_EQ(taviron::RememberedSign(kNaN), 0);
  EXPECT_EQ(taviron::RememberedBranch(0.0), 1);
  EXPECT_EQ(taviron::RememberedBranch(-0.0), 1);
  EXPECT_EQ(taviron::RememberedBranch(-1.0), 0);
  EXPECT_EQ(taviron::RememberedBranch(kNaN), 0);
  // The branch, not the value's own sign, decides whether to negate: 1 keeps -2.0, 0 turns it into
  // 2.0.
  EXPECT_EQ(taviron::Branch(-2.0, 1), -2.0);  // a stale branch stays on its side
  EXPECT_EQ(taviron::Branch(-2.0, 0), 2.0);

  const double limit = taviron::PHI_E_MAX;
  EXPECT_EQ(taviron::HardStopFlag(limit, limit, 1, 1), 1.0);    // torque 0: both flags, either stop
  EXPECT_EQ(taviron::HardStopFlag(-limit, limit, 1, 1), 1.0);
  EXPECT_EQ(taviron::HardStopFlag(limit, limit, 0, 0), 0.0);    // NaN torque: neither flag
  // The same flags 0, 1 release the upper stop and hold the lower one.
  EXPECT_EQ(taviron::HardStopFlag(limit, limit, 0, 1), 0.0);    // pulling away from the upper stop
  EXPECT_EQ(taviron::HardStopFlag(-limit, limit, 0, 1), 1.0);
  EXPECT_EQ(taviron::HardStopFlag(0.5, limit, 1, 1), 0.0);
}

}  // namespace
