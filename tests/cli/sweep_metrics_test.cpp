// Sweep metrics on small trajectories worked out by hand.
#include "cli/sweep_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Row {
  double t, y;
};

// One output y followed by a set point of 10 on input port 0, and a second,
// constant output; metrics asked for ports 0 and 1 (1 has no set point).
std::vector<double> Metrics(const std::vector<Row>& rows, double start = 0.0) {
  cli::RunMetrics metrics(2, {cli::SetpointTrack{0, 0, 10.0}}, start);
  for (const Row& row : rows) {
    const double outputs[2] = {row.y, 3.0};
    metrics.Record(row.t, outputs, {}, {});
  }
  const std::size_t ports[] = {0, 1};
  return metrics.Values(ports);
}

enum Index { kFinal, kMin, kMax, kConstantFinal, kConstantMin, kConstantMax, kOvershoot, kSettling, kIae, kOther };

TEST(SweepMetrics, AStepResponsePastItsSetPoint) {
  // e = 10 - y: 10, -2, 0.1, -0.1, 0. The band is 2 % of the step 10: 0.2.
  const std::vector<double> m = Metrics({{0, 0}, {1, 12}, {2, 9.9}, {3, 10.1}, {4, 10}});
  EXPECT_EQ(m[kFinal], 10.0);
  EXPECT_EQ(m[kMin], 0.0);
  EXPECT_EQ(m[kMax], 12.0);
  EXPECT_EQ(m[kConstantMax], 3.0);
  EXPECT_DOUBLE_EQ(m[kOvershoot], 20.0);  // 2 past the set point, of a step of 10
  // Last outside the band at t = 1 (e = -2); the line to e = 0.1 at t = 2 enters it at e = -0.2.
  EXPECT_DOUBLE_EQ(m[kSettling], 1.0 + 1.8 / 2.1);
  // |e| integrated piecewise linearly, each interval with a sign change split at its zero:
  // (100 + 4) / 24 + (4 + 0.01) / 4.2 + 0.05 + 0.05.
  EXPECT_DOUBLE_EQ(m[kIae], 104.0 / 24.0 + 4.01 / 4.2 + 0.1);
  EXPECT_TRUE(std::isnan(m[kOther])) << "a port without a set point has no metrics";
}

TEST(SweepMetrics, UndefinedWhereTheDefinitionsDoNotApply) {
  // Still outside the band at the stop time: not settled.
  std::vector<double> m = Metrics({{0, 0}, {1, 5}, {2, 9}});
  EXPECT_TRUE(std::isnan(m[kSettling]));
  EXPECT_EQ(m[kOvershoot], 0.0) << "y never passed the set point";
  EXPECT_DOUBLE_EQ(m[kIae], 7.5 + 3.0);

  // Starting at the set point: no step to relate overshoot and settling to.
  m = Metrics({{0, 10}, {1, 11}, {2, 10}});
  EXPECT_TRUE(std::isnan(m[kOvershoot]));
  EXPECT_TRUE(std::isnan(m[kSettling]));
  EXPECT_DOUBLE_EQ(m[kIae], 1.0);

  // Settling is counted from the run's start time; inside the band from the first row: settled at once.
  m = Metrics({{5, 0}, {6, 9.9}, {7, 10.05}}, 5.0);
  EXPECT_DOUBLE_EQ(m[kSettling], 1.0 - 0.1 / 9.9);  // e from 10 to 0.1 enters the band at e = 0.2
  // From above: past the set point means below it.
  m = Metrics({{5, 20}, {6, 9.9}}, 5.0);
  EXPECT_NEAR(m[kOvershoot], 1.0, 1e-12);  // 10 - 9.9 is 0.1 to 4e-15
}

}  // namespace
