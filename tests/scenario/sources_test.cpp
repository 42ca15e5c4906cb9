// Input sources: exact breakpoints, values on both sides of each jump, tables and the PID controller.
#include "scenario/sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sim/time_scale.h"

namespace {

using scenario::MakeSource;

std::unique_ptr<sim::Source> Make(const scenario::SourceSettings& settings) { return MakeSource(settings, {}); }

double Before(double t) { return std::nextafter(t, -std::numeric_limits<double>::infinity()); }

// Breakpoints from `from` on, as the engine would walk them.
std::vector<double> Breakpoints(const sim::Source& source, double from, int count) {
  std::vector<double> result;
  for (std::optional<double> next = source.NextBreakpointAfter(from); next && count-- > 0;
       next = source.NextBreakpointAfter(*next)) {
    result.push_back(*next);
  }
  return result;
}

TEST(SquareSource, EveryEdgeIsOneProductOfItsIndexNeverASum) {
  // 0.05 is not a binary fraction: adding it up drifts away from k * 0.05
  // within a few hundred edges, so an accumulating source would fail here.
  auto square = Make(scenario::SquareSettings{.period = 0.1, .delay = 0.0, .amplitude = 2.0, .offset = 1.0});
  double t = 0.0;
  for (std::int64_t k = 1; k <= 200000; ++k) {
    const std::optional<double> edge = square->NextBreakpointAfter(t);
    ASSERT_TRUE(edge.has_value());
    ASSERT_EQ(*edge, static_cast<double>(k) * 0.05) << "edge " << k;
    ASSERT_EQ(square->Value(Before(*edge)), k % 2 == 1 ? 3.0 : -1.0) << "just before edge " << k;
    ASSERT_EQ(square->Value(*edge), k % 2 == 0 ? 3.0 : -1.0) << "at edge " << k;
    t = *edge;
  }
  const double far = 1e9 * 0.05;
  EXPECT_EQ(square->NextBreakpointAfter(Before(far)), far);
  EXPECT_EQ(square->NextBreakpointAfter(far), (1e9 + 1) * 0.05);
}

TEST(EdgeTrain, TheLastEdgeAtOrBeforeATimeIsBoundedWorkForAnyTimes) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr auto kLast = static_cast<std::int64_t>(sim::kLargestExactCount);
  struct Case {
    const char* what;
    double origin, spacing, t;
    std::int64_t expected;  // -2: any k with Edge(k) <= t < Edge(k + 1)
  };
  const Case cases[] = {
      {"an ordinary edge", 0.0, 0.05, 1e9 * 0.05, 1000000000},
      {"just before it", 0.0, 0.05, Before(1e9 * 0.05), 999999999},
      {"before the first edge", 1.0, 0.5, Before(1.0), -1},
      {"at the first edge", 1.0, 0.5, 1.0, 0},
      {"NaN", 0.0, 0.1, std::nan(""), -1},
      // Once a loop of about 1e300 steps: the count saturates instead.
      {"a far-away origin", -1e300, 1.0, 0.0, kLast},
      {"a quotient that overflows", -1e308, 1e-300, 1e308, kLast},
      {"edges that times this large cannot tell apart", 1e15, 1e-3, 1e15 + 0.125, -2},
      {"a time past every countable edge", 0.0, 1.0, kInf, kLast},
  };
  for (const Case& c : cases) {
    const scenario::EdgeTrain train(c.origin, c.spacing);
    const std::int64_t k = train.LastAtOrBefore(c.t);
    if (c.expected != -2) {
      EXPECT_EQ(k, c.expected) << c.what;
      continue;
    }
    ASSERT_GE(k, 0) << c.what;
    EXPECT_LE(train.Edge(k), c.t) << c.what;
    EXPECT_GT(train.Edge(k + 1), c.t) << c.what;
  }
  // Past the countable edges the next breakpoint is no later than the time:
  // the engine refuses it instead of walking towards it.
  EXPECT_LE(scenario::EdgeTrain(-1e300, 1.0).NextAfter(0.0), 0.0);
}

TEST(SquareSource, HoldsTheOffsetUntilItsDelay) {
  auto square = Make(scenario::SquareSettings{.period = 4.0, .delay = 1.0, .amplitude = 2.0, .offset = 0.5});
  EXPECT_EQ(square->Value(0.0), 0.5);
  EXPECT_EQ(square->Value(Before(1.0)), 0.5);
  EXPECT_EQ(square->Value(1.0), 2.5);
  EXPECT_EQ(square->Value(3.0), -1.5);
  EXPECT_EQ(Breakpoints(*square, 0.0, 4), (std::vector<double>{1.0, 3.0, 5.0, 7.0}));
}

TEST(PulseSource, HighForItsWidthFromEachPeriodStart) {
  auto pulse =
      Make(scenario::PulseSettings{.period = 2.0, .width = 0.5, .delay = 1.0, .amplitude = 3.0, .offset = 1.0});
  const std::pair<double, double> cases[] = {
      {0.0, 1.0}, {Before(1.0), 1.0}, {1.0, 4.0}, {Before(1.5), 4.0}, {1.5, 1.0}, {2.9, 1.0}, {3.0, 4.0}, {3.5, 1.0},
  };
  for (const auto& [t, value] : cases) EXPECT_EQ(pulse->Value(t), value) << "t = " << t;
  EXPECT_EQ(Breakpoints(*pulse, 0.0, 5), (std::vector<double>{1.0, 1.5, 3.0, 3.5, 5.0}));
}

TEST(StepAndRampSources, JumpOrBendOnceAtTheirTime) {
  auto step = Make(scenario::StepSettings{.time = 2.5, .initial = -1.0, .final = 4.0});
  EXPECT_EQ(step->Value(Before(2.5)), -1.0);
  EXPECT_EQ(step->Value(2.5), 4.0);
  EXPECT_EQ(Breakpoints(*step, 0.0, 5), (std::vector<double>{2.5}));

  auto ramp = Make(scenario::RampSettings{.start = 1.0, .slope = 2.0, .initial = 3.0});
  EXPECT_EQ(ramp->Value(0.5), 3.0);
  EXPECT_EQ(ramp->Value(2.5), 6.0);
  EXPECT_EQ(Breakpoints(*ramp, 0.0, 5), (std::vector<double>{1.0}));
}

TEST(TableSource, HoldsOrInterpolatesAndClampsAtBothEnds) {
  scenario::TableSettings settings;
  settings.times = std::make_shared<const std::vector<double>>(std::vector<double>{0.0, 1.0, 3.0});
  settings.values = std::make_shared<const std::vector<double>>(std::vector<double>{2.0, 4.0, -2.0});
  auto hold = Make(settings);
  settings.interpolation = scenario::Interpolation::kLinear;
  auto linear = Make(settings);

  struct Case {
    double t, held, interpolated;
  };
  const Case cases[] = {
      {-1.0, 2.0, 2.0}, {0.0, 2.0, 2.0}, {0.5, 2.0, 3.0},   {Before(1.0), 2.0, 4.0},
      {1.0, 4.0, 4.0},  {2.0, 4.0, 1.0}, {3.0, -2.0, -2.0}, {10.0, -2.0, -2.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hold->Value(c.t), c.held) << "t = " << c.t;
    EXPECT_DOUBLE_EQ(linear->Value(c.t), c.interpolated) << "t = " << c.t;
  }
  EXPECT_EQ(Breakpoints(*hold, -1.0, 9), (std::vector<double>{0.0, 1.0, 3.0}));
  EXPECT_EQ(Breakpoints(*linear, 0.0, 9), (std::vector<double>{1.0, 3.0}));
}

class PidSource : public ::testing::Test {
 protected:
  static scenario::PidSettings Settings() {
    scenario::PidSettings s;
    s.measurePort = 1;
    s.setpoint = 10.0;
    s.sampleTime = 0.1;
    s.initial = 1.0;
    return s;
  }
  // Output ports of widths 2 and 1: port 1 is element 2 of the flat vector.
  std::unique_ptr<sim::Source> Make(const scenario::PidSettings& s) {
    const std::size_t offsets[] = {0, 2};
    return MakeSource(s, offsets);
  }
  // One major step at hit k, in the engine's order: inputs, outputs, sample.
  double Hit(sim::Source& pid, int k, double y) {
    const double t = k * 0.1;
    const double applied = pid.Value(t);
    const double outputs[] = {-7.0, -7.0, y};
    pid.Sample(t, outputs);
    return applied;
  }
};

TEST_F(PidSource, ACommandTakesEffectAtTheHitAfterTheOneThatComputedIt) {
  scenario::PidSettings s = Settings();
  s.kp = 2.0;
  auto pid = Make(s);
  ASSERT_TRUE(pid->Rate().has_value());
  EXPECT_EQ(pid->Rate()->period, 0.1);
  EXPECT_EQ(pid->Rate()->offset, 0.0);
  EXPECT_EQ(Breakpoints(*pid, 0.0, 3), (std::vector<double>{0.1, 0.2, 3 * 0.1}));  // its hits, where it may jump

  EXPECT_EQ(Hit(*pid, 0, 4.0), 1.0);  // nothing computed yet: the initial command
  EXPECT_EQ(pid->Value(0.05), 1.0);   // a major step between hits keeps it
  EXPECT_EQ(pid->Value(Before(0.1)), 1.0);
  EXPECT_EQ(Hit(*pid, 1, 7.0), 12.0);  // 2 * (10 - 4), computed at hit 0
  EXPECT_EQ(pid->Value(0.15), 12.0);
  EXPECT_EQ(Hit(*pid, 2, 7.0), 6.0);  // 2 * (10 - 7), computed at hit 1
}

TEST_F(PidSource, WithoutComputationDelayACommandActsAtItsOwnHit) {
  scenario::PidSettings s = Settings();
  s.kp = 2.0;
  s.computationDelay = false;
  auto pid = Make(s);
  EXPECT_EQ(Hit(*pid, 0, 4.0), 1.0);  // read before the first sample: the initial command
  EXPECT_EQ(pid->Value(0.0), 12.0);   // the engine's read after sampling sees 2 * (10 - 4)
  EXPECT_EQ(pid->Value(Before(0.1)), 12.0);
  EXPECT_EQ(Hit(*pid, 1, 7.0), 12.0);
  EXPECT_EQ(pid->Value(0.1), 6.0);
}

TEST_F(PidSource, IntegralStopsWhileTheLimitedCommandWouldBePushedFurther) {
  scenario::PidSettings s = Settings();
  s.ki = 10.0;  // each sample adds ki * 0.1 * error = error
  s.max = 1.0;
  s.min = -5.0;
  auto pid = Make(s);
  int k = 0;
  for (; k < 10; ++k) Hit(*pid, k, 9.0);  // error 1: integral 1, then held at the limit
  EXPECT_EQ(Hit(*pid, k++, 10.5), 1.0);
  // error -0.5: 1 - 0.5 without wind-up; a wound-up integral (10) would stay at the limit.
  EXPECT_DOUBLE_EQ(Hit(*pid, k++, 10.5), 0.5);
  for (int i = 0; i < 40; ++i) Hit(*pid, k++, 12.0);
  EXPECT_EQ(Hit(*pid, k, 12.0), -5.0);
}

TEST_F(PidSource, DerivativeActsOnTheMeasurementFromTheSecondSampleOn) {
  scenario::PidSettings s = Settings();
  s.kd = 1.0;
  s.bias = 3.0;
  auto pid = Make(s);
  Hit(*pid, 0, 0.0);
  EXPECT_EQ(Hit(*pid, 1, 1.0), 3.0);                     // first sample: bias only
  EXPECT_DOUBLE_EQ(Hit(*pid, 2, 1.0), 3.0 - 1.0 / 0.1);  // y rose by 1 in one period
  EXPECT_EQ(Hit(*pid, 3, 1.0), 3.0);
}

TEST(Sources, TheWorkEstimateCountsTheBreakpointsTheEngineWillWalk) {
  scenario::TableSettings table;
  table.times = std::make_shared<const std::vector<double>>(std::vector<double>{0.0, 1.0, 3.0, 12.0});
  table.values = std::make_shared<const std::vector<double>>(std::vector<double>{2.0, 4.0, -2.0, 0.0});
  const scenario::SourceSettings settings[] = {
      scenario::ConstantSettings{.value = 1.0},
      scenario::StepSettings{.time = 2.5, .initial = -1.0, .final = 4.0},
      scenario::StepSettings{.time = 0.0, .initial = -1.0, .final = 4.0},  // at the start: not after it
      scenario::PulseSettings{.period = 2.0, .width = 0.5, .delay = 1.0, .amplitude = 3.0, .offset = 1.0},
      scenario::PulseSettings{.period = 0.3, .width = 0.1, .delay = -7.0, .amplitude = 1.0, .offset = 0.0},
      scenario::SquareSettings{.period = 0.1, .delay = 0.0, .amplitude = 2.0, .offset = 1.0},
      scenario::SquareSettings{.period = 4.0, .delay = 12.0, .amplitude = 2.0, .offset = 0.0},  // after the stop
      scenario::SineSettings{.amplitude = 1.0, .omega = 3.0, .phase = 0.0, .offset = 0.0},
      scenario::RampSettings{.start = 1.0, .slope = 2.0, .initial = 3.0},
      table,
  };
  for (std::size_t i = 0; i < std::size(settings); ++i) {
    const auto source = Make(settings[i]);
    std::vector<double> walked;
    for (double t : Breakpoints(*source, 0.0, 1000)) {
      if (t <= 10.0) walked.push_back(t);
    }
    EXPECT_EQ(source->EventCount(0.0, 10.0), static_cast<double>(walked.size())) << "settings " << i;
  }

  // A controller's breakpoints are the hits of its rate, which the engine counts itself.
  scenario::PidSettings pid;
  pid.sampleTime = 0.01;
  EXPECT_EQ(MakeSource(pid, std::vector<std::size_t>{0})->EventCount(0.0, 10.0), 0.0);
  // Counts far beyond a run's stay numbers.
  const auto flood = Make(scenario::SquareSettings{.period = 1e-300, .delay = 0.0, .amplitude = 1.0, .offset = 0.0});
  EXPECT_GT(flood->EventCount(0.0, 1.0), 1e299);
}

TEST(Sources, ThePeriodicSourcesJumpExactlyOnTheEdgeTrainsTheyExpose) {
  const scenario::PulseSettings pulse{.period = 0.3, .width = 0.1, .delay = 0.7, .amplitude = 1.0, .offset = 0.0};
  const scenario::SquareSettings square{.period = 0.3, .delay = 0.7, .amplitude = 1.0, .offset = 0.0};
  std::vector<double> pulseEdges, squareEdges;
  for (std::int64_t k = 0; k < 50; ++k) {
    pulseEdges.push_back(scenario::RisingEdges(pulse).Edge(k));
    pulseEdges.push_back(scenario::FallingEdges(pulse).Edge(k));
    squareEdges.push_back(scenario::Edges(square).Edge(k));
  }
  EXPECT_EQ(Breakpoints(*Make(pulse), 0.0, 100), pulseEdges);
  EXPECT_EQ(Breakpoints(*Make(square), 0.0, 50), squareEdges);

  scenario::PidSettings pid;
  pid.sampleTime = 0.3;
  const scenario::EdgeTrain hits = scenario::Hits(pid);
  EXPECT_EQ(hits.origin(), 0.0);
  EXPECT_EQ(hits.spacing(), 0.3);
  EXPECT_EQ(Breakpoints(*MakeSource(pid, std::vector<std::size_t>{0}), 0.0, 2),
            (std::vector<double>{hits.Edge(1), hits.Edge(2)}));
}

TEST_F(PidSource, ASampleBeyondItsCountableHitsIsAnErrorNotAnOverflow) {
  auto pid = Make(Settings());
  const double outputs[] = {0.0, 0.0, 0.0};
  for (double t : {1e300, -1e300, std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(pid->Sample(t, outputs), sim::SimulationError) << t;
  }
}

}  // namespace
