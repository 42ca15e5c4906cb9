// The root's sample-time table, task ids, and exact integer-counted hits.
#include "sim/sample_times.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using sim::RateKind;
using sim::SampleTime;

TEST(SampleTimeTable, SortsTheUnionAndMapsEachRateToItsTask) {
  // Block rates as a block might register them, plus two scenario rates
  // (one already present, one new).
  const std::vector<SampleTime> rates = {{1.0, 0.0}, {0.0, 1.0}, {0.1, 0.0}, {0.0, 0.0},
                                         {0.1, 0.05}, {1.0, 0.0}, {0.02, 0.0}};
  const sim::SampleTimeTable table(rates);

  const std::vector<SampleTime> expected = {{0.0, 0.0}, {0.0, 1.0}, {0.02, 0.0}, {0.1, 0.0}, {0.1, 0.05}, {1.0, 0.0}};
  ASSERT_EQ(table.size(), static_cast<int>(expected.size()));
  for (int task = 0; task < table.size(); ++task) {
    EXPECT_EQ(table.rate(task).period, expected[task].period) << "task " << task;
    EXPECT_EQ(table.rate(task).offset, expected[task].offset) << "task " << task;
    EXPECT_EQ(table.TaskOf(expected[task]), task);
  }
  EXPECT_EQ(table.kind(0), RateKind::kContinuous);
  EXPECT_EQ(table.kind(1), RateKind::kFixedInMinorStep);
  EXPECT_EQ(table.kind(2), RateKind::kDiscrete);
  EXPECT_EQ(table.TaskOf({0.5, 0.0}), -1);
}

TEST(SampleTimeTable, RefusesRatesTheEngineCannotRun) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const SampleTime refused[] = {
      {-1.0, 0.0},  // inherited
      {-2.0, 0.0},  // variable
      {0.0, 0.5},   // continuous with an offset other than "fixed in minor step"
      {0.1, 0.1},   // offset not below the period
      {0.1, -0.01}, {inf, 0.0}, {nan, 0.0}, {0.1, nan},
  };
  for (const SampleTime& rate : refused) {
    try {
      sim::ClassifyRate(rate, "input source 3");
      ADD_FAILURE() << "accepted [" << rate.period << ", " << rate.offset << "]";
    } catch (const sim::SimulationError& error) {
      EXPECT_NE(std::string(error.what()).find("input source 3 has the sample time"), std::string::npos)
          << error.what();
    }
  }
}

// Takes every major step a run would land on the hits, and returns the times.
std::vector<double> HitTimes(sim::HitSchedule& schedule, const sim::SampleTimeTable& table, double stop,
                             int task) {
  std::vector<double> times;
  const auto count = static_cast<std::size_t>(table.size());
  const auto hits = std::make_unique<bool[]>(count);
  for (double t = schedule.NextHit(); t <= stop; t = schedule.NextHit()) {
    schedule.Take(t, 1e-12, {hits.get(), count});
    if (hits[static_cast<std::size_t>(task)]) times.push_back(t);
  }
  return times;
}

TEST(HitSchedule, HitsAreOffsetPlusAnIntegerTimesThePeriod) {
  struct Case {
    SampleTime rate;
    double start;
    double firstHit;
  };
  const Case cases[] = {
      {{0.1, 0.0}, 0.0, 0.0},
      {{0.1, 0.0}, 0.25, 3 * 0.1},  // first hit at or after the start
      {{0.1, 0.05}, 0.0, 0.05},
      {{1.0, 0.0}, 2.0, 2.0},
      {{0.3, 0.1}, 1.05, 0.1 + 4 * 0.3},
  };
  for (const Case& c : cases) {
    const sim::SampleTimeTable table(std::vector<SampleTime>{c.rate});
    sim::HitSchedule schedule(table, c.start);
    const std::vector<double> times = HitTimes(schedule, table, 60.0, 0);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), c.firstHit);
    const auto k0 = static_cast<long>(std::llround((c.firstHit - c.rate.offset) / c.rate.period));
    for (std::size_t i = 0; i < times.size(); ++i) {
      // Exactly the product, never a sum of steps (600 additions of 0.1 miss 60).
      EXPECT_EQ(times[i], c.rate.offset + static_cast<double>(k0 + static_cast<long>(i)) * c.rate.period)
          << "hit " << i << " of [" << c.rate.period << ", " << c.rate.offset << "]";
    }
  }
}

TEST(HitSchedule, ContinuousTasksHitAlwaysAndNearlyCoincidentHitsAreOneInstant) {
  // 30 * 0.1 is 3.0000000000000004, 3 * 1.0 is 3.0: one major step takes both.
  const sim::SampleTimeTable table(std::vector<SampleTime>{{0.0, 0.0}, {0.0, 1.0}, {0.1, 0.0}, {1.0, 0.0}});
  sim::HitSchedule schedule(table, 2.95);
  bool hits[4];
  EXPECT_EQ(schedule.NextHit(), 3.0);
  EXPECT_TRUE(schedule.Take(3.0, 1e-12, hits));
  EXPECT_TRUE(hits[0] && hits[1] && hits[2] && hits[3]);
  EXPECT_EQ(schedule.NextHit(), 31 * 0.1);

  EXPECT_FALSE(schedule.Take(3.05, 1e-12, hits));  // a major step between hits
  EXPECT_TRUE(hits[0] && hits[1]);
  EXPECT_FALSE(hits[2] || hits[3]);
}

TEST(HitSchedule, AStartWhoseHitCountIsBeyondTheExactRangeIsRefused) {
  struct Case {
    SampleTime rate;
    double start;
  };
  const Case cases[] = {
      {{0.1, 0.0}, -1e308},  // the count of the first hit, about -1e309, is no integer
      {{1e-300, 0.0}, 1e300},
      {{1.0, 0.5}, 1e17},
      {{1.0, 0.0}, std::numeric_limits<double>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    const sim::SampleTimeTable table(std::vector<SampleTime>{c.rate});
    EXPECT_THROW(sim::HitSchedule(table, c.start), sim::SimulationError) << c.rate.period << " from " << c.start;
  }
}

}  // namespace
