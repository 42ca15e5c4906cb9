// The ensemble's grid, each run read at its times, and the statistics over the cases.
#include "cli/sweep_ensemble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

cli::EnsembleGrid Grid(double start, double stop, double step, std::size_t points) {
  return {start, stop, step, points};
}

// The even grid lands on 0, 0.25, 0.5, 0.75 and 1 by its step alone. The ragged one would put its
// fourth point at 3 * 0.4 = 1.2, so the stop time has to replace it.
TEST(SweepEnsemble, TheGridEndsAtTheStopTimeWhateverTheStep) {
  const cli::EnsembleGrid even = Grid(0.0, 1.0, 0.25, 5), ragged = Grid(0.0, 1.0, 0.4, 4);
  EXPECT_EQ(even.Time(3), 0.75);
  EXPECT_EQ(even.Time(4), 1.0);
  EXPECT_EQ(ragged.Time(2), 0.8);
  EXPECT_EQ(ragged.Time(3), 1.0) << "a shorter last interval";
}

// Rows at 0, 1, 1 (a jump), 3; the grid at 0, 0.5, 1, 1.5, 2, 2.5 and a stop at 4 past the last row.
TEST(SweepEnsemble, ARunIsReadLinearlyBetweenRowsTheLaterRowAtAJumpAndNaNPastItsEnd) {
  const cli::EnsembleGrid grid = Grid(0.0, 4.0, 0.5, 9);
  cli::GridSampler sampler(grid, 2);
  const std::vector<std::pair<double, std::vector<double>>> rows{
      {0.0, {0.0, 10.0}}, {1.0, {1.0, 10.0}}, {1.0, {5.0, -10.0}}, {3.0, {9.0, -10.0}}};
  for (const auto& [t, outputs] : rows) sampler.Record(t, outputs);
  const std::vector<double> values = sampler.Values();
  // Nine points of two outputs each, stored point by point: output k of point p is at 2 * p + k.
  ASSERT_EQ(values.size(), 18U);
  struct Expected {
    std::size_t point;
    double first, second;
  };
  // Point 1 (0.5 s) is halfway from 0 to 1. Point 2 (1 s) takes the second of the two rows at that
  // time. Point 3 (1.5 s) is a quarter of the way from 5 to 9, which is 6. Point 6 (3 s) falls
  // exactly on the last row and still has a value.
  for (const Expected e : {Expected{0, 0.0, 10.0}, Expected{1, 0.5, 10.0}, Expected{2, 5.0, -10.0},
                           Expected{3, 6.0, -10.0}, Expected{6, 9.0, -10.0}}) {
    SCOPED_TRACE(e.point);
    EXPECT_EQ(values[2 * e.point], e.first);
    EXPECT_EQ(values[2 * e.point + 1], e.second);
  }
  EXPECT_TRUE(std::isnan(values[2 * 7])) << "no row reaches 3.5 s";
  EXPECT_TRUE(std::isnan(values[2 * 8]));
}

// Four cases over one output at two points, stored in any order, one failed (never added).
TEST(SweepEnsemble, TheStatisticsAreOverTheSucceededCasesInCaseOrderWhateverOrderTheyArrived) {
  cli::EnsembleSettings settings;
  settings.grid = Grid(0.0, 1.0, 1.0, 2);
  settings.quantiles = {0.0, 0.25, 0.5, 1.0};
  settings.outputs = {"y"};
  const std::vector<std::vector<double>> cases{{4.0, 1.0}, {1.0, kNaN}, {3.0, 1.0}, {2.0, 1.0}, {0.1, 0.2}};
  const auto csv = [&](const std::vector<std::size_t>& order) {
    cli::EnsembleStore store(settings, cases.size());
    for (const std::size_t index : order) {
      // Indices count from 0, so index 4 is case 5. The store is sized for all five cases, and a
      // case that is never added must not count: with its 0.1 the first mean would be 2.02.
      if (index != 4) store.Add(index, cases[index]);  // case 5 failed
    }
    return store.Csv();
  };
  const std::string text = csv({0, 1, 2, 3});
  EXPECT_EQ(text, csv({3, 1, 0, 2}));
  // At time 0 the samples sort to 1, 2, 3, 4. The deviation is sqrt(5 / 3), dividing by n - 1, and
  // quantile 0.25 sits at position 0.25 * 3 = 0.75, which gives 1.75.
  EXPECT_EQ(text,
            "time,y.mean,y.sd,y.q0,y.q0.25,y.q0.5,y.q1\n"
            "0,2.5,1.2909944487358056,1,1.75,2.5,4\n"
            "1,nan,nan,nan,nan,nan,nan\n")
      << "a NaN sample makes every statistic of its point NaN";
}

TEST(SweepEnsemble, NoSucceededCaseLeavesThePointEmptyAndOneHasNoStandardDeviation) {
  cli::EnsembleSettings settings;
  settings.grid = Grid(0.0, 1.0, 1.0, 2);
  settings.quantiles = {0.5};
  settings.outputs = {"a", "b"};
  cli::EnsembleStore none(settings, 3), one(settings, 3);
  one.Add(1, std::vector<double>{1.0, 2.0, 3.0, 4.0});
  // Without samples the fields stay empty, unlike the nan written when a sample is itself NaN.
  EXPECT_EQ(none.Csv(), "time,a.mean,a.sd,a.q0.5,b.mean,b.sd,b.q0.5\n0,,,,,,\n1,,,,,,\n");
  // The four values are a and b at time 0, then a and b at time 1. With one sample n - 1 is zero,
  // so only the sd field is empty.
  EXPECT_EQ(one.Csv(), "time,a.mean,a.sd,a.q0.5,b.mean,b.sd,b.q0.5\n0,1,,1,2,,2\n1,3,,3,4,,4\n");
}

}  // namespace
