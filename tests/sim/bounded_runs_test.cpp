// Runs the engine refuses before they start, runs it ends at the work limit, and runs ended by a stop request.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "sim/errors.h"
#include "sim/time_scale.h"
#include "tests/sim/engine_support.h"
#include "tests/sim/test_block.h"

namespace {

using namespace engine_testing;
using Cause = sim::WorkLimitError::Cause;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::vector<double> kArmParameters = {0.0, -90.0};

// Value 0, a rate of its own and, for the work estimate, `events` breakpoints.
class Sampled final : public sim::Source {
 public:
  Sampled(double period, double events) : period_(period), events_(events) {}
  double Value(double) override { return 0.0; }
  std::optional<sim::SampleTime> Rate() const override { return sim::SampleTime{period_, 0.0}; }
  double EventCount(double, double) const override { return events_; }

 private:
  double period_, events_;
};

// From `from` on, a breakpoint every `spacing` seconds, none of which it
// declares to the work estimate: what a faulty or hostile source does.
class Flood final : public sim::Source {
 public:
  Flood(double from, double spacing, double until = std::numeric_limits<double>::infinity())
      : from_(from), spacing_(spacing), until_(until) {}
  double Value(double t) override { return t; }
  std::optional<double> NextBreakpointAfter(double t) const override {
    if (t < from_) return from_;
    if (t + spacing_ >= until_) return std::nullopt;
    return t + spacing_;
  }

 private:
  double from_, spacing_, until_;
};

// A sampled source whose breakpoints fall between its hits, until `until`.
class SampledWithBreakpoints final : public sim::Source {
 public:
  SampledWithBreakpoints(double period, double until) : period_(period), until_(until) {}
  double Value(double) override { return 0.0; }
  std::optional<sim::SampleTime> Rate() const override { return sim::SampleTime{period_, 0.0}; }
  std::optional<double> NextBreakpointAfter(double t) const override {
    const double next = (std::floor(t / period_ + 0.5) + 0.5) * period_;
    if (next >= until_) return std::nullopt;
    return next > t ? next : next + period_;
  }

 private:
  double period_, until_;
};

TEST(BoundedRuns, RunsThatCannotResolveOrCountTheirTimesAreRefusedNamingTheSettingAndTheLimit) {
  struct Case {
    const char* what;
    double start, stop;
    sim::SolverKind kind;
    double maxStep, fixedStep;  // 0: the default
    double sourcePeriod;        // of the input, 0: a constant
    bool arm;                   // the arm block (discrete rates 0.1 s and 1 s) instead of the test block
    const char* message;
  };
  constexpr auto kOde45 = sim::SolverKind::kOde45;
  const Case cases[] = {
      {"a span shorter than the resolution at its times", 1e15, 1e15 + 10.0, kOde45, 0.0, 0.0, 0.0, false,
       "the run from 1000000000000000 to 1000000000000010 must be longer than the time resolution at these times, 56.84 s"},
      // Once a run that never moved on: its steps rounded to nothing.
      {"a span among the subnormal times", 0.0, 1e-310, kOde45, 0.0, 0.0, 0.0, false,
       "the run from 0 to 1e-310 must be longer than the time resolution at these times"},
      // Once SUNDIALS' "tstop is behind current t" after the first step: the
      // product of the remaining time and the step underflowed to 0.
      {"a span too short for the solver's step arithmetic", 0.0, 1e-200, kOde45, 0.0, 0.0, 0.0, false,
       "the stop time 1e-200 is too close to the start time 0: the run from 0 to 1e-200 must be longer than the "
       "time resolution at these times, 1.251e-147 s"},
      {"the same for the stiff solver", 0.0, 1e-150, sim::SolverKind::kBdf, 0.0, 0.0, 0.0, false,
       "the stop time 1e-150 is too close to the start time 0"},
      {"the same far from 0 in the past", -1e-200, 0.0, kOde45, 0.0, 0.0, 0.0, false,
       "the stop time 0 is too close to the start time -1e-200"},
      {"a span beyond any time", -1e308, 1e308, kOde45, 0.0, 0.0, 0.0, false, "is longer than a time can be"},
      {"a maximum step below the resolution", 0.0, 1.0, kOde45, 1e-17, 0.0, 0.0, false,
       "the maximum step (1e-17 s) is below the time resolution of this run, 5.684e-14 s"},
      {"a default maximum step below the resolution", 1e6, 1e6 + 1e-7, kOde45, 0.0, 0.0, 0.0, false,
       ", the default (stop - start) / 50) is below the time resolution of this run"},
      {"a fixed step below the resolution", 0.0, 1.0, sim::SolverKind::kOde1, 0.0, 1e-17, 0.0, false,
       "the fixed step (1e-17 s) is below"},
      {"a fixed step given but not used", 0.0, 1.0, kOde45, 0.0, 1e-17, 0.0, false, "the fixed step (1e-17 s)"},
      {"a source's rate below the resolution", 0.0, 1.0, kOde45, 0.0, 0.0, 1e-15, false,
       "input source 0 has the period 1e-15 s, below the time resolution of this run, 5.684e-14 s"},
      {"the block's rate below the resolution", 1e14, 1e14 + 100.0, kOde45, 10.0, 0.0, 0.0, true,
       "the block's sample time 2 has the period 0.1 s, below the time resolution"},
      // Once undefined: the first hit's count, about -1e309, was converted to an integer.
      {"the block's rates from the far past", -1e308, 10.0, kOde45, 0.0, 0.0, 0.0, true,
       "the block's sample time 2 has the period 0.1 s"},
      {"a source's rate from the far past", -1e308, 10.0, kOde45, 0.0, 0.0, 1.0, false, "input source 0"},
  };
  for (const Case& c : cases) {
    sim::SimulationOptions options = Options(c.stop, c.kind);
    options.startTime = c.start;
    options.solver.maxStep = c.maxStep;
    options.solver.fixedStep = c.fixedStep;
    std::unique_ptr<sim::Source> input = std::make_unique<Constant>(0.0);
    if (c.sourcePeriod > 0.0) input = std::make_unique<Sampled>(c.sourcePeriod, 0.0);
    try {
      if (c.arm) {
        Simulate("PELDRASK", kArmParameters, Sources(std::move(input)), options);
      } else {
        Rows log;
        sim::Simulate(TestBlock::Setup(TestBlock::kFollow, Sources(std::move(input))), options, log);
      }
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const sim::SimulationError& error) {
      EXPECT_TRUE(Contains(error.what(), c.message)) << c.what << ": " << error.what();
    }
  }

  // A default only counts where the solver uses it: here ode45 takes the
  // given maximum step, and the default fixed step is below the resolution.
  sim::SimulationOptions options = Options(1e6 + 1e-7);
  options.startTime = 1e6;
  options.solver.maxStep = 1e-7;
  Rows log;
  EXPECT_NO_THROW(sim::Simulate(TestBlock::Setup(TestBlock::kDecay), options, log));
}

TEST(BoundedRuns, ARunWhoseLeastNumberOfStepsIsAboveTheLimitIsRefusedWithTheEstimate) {
  // The arm over 20 s with a maximum step of 0.01 s: the first major step,
  // 2000 of the maximum step, the hits of the block's rates (200 of 0.1 s and
  // 20 of 1 s), none more for a source sampled at 0.1 s (the same rate),
  // and the 7 breakpoints that source declares.
  const double estimate = 1.0 + 2000.0 + 200.0 + 20.0 + 7.0;
  sim::SimulationOptions options = Options(20.0);
  options.solver.maxStep = 0.01;
  options.maxMajorSteps = 2227;
  try {
    Simulate("PELDRASK", kArmParameters, Sources(std::make_unique<Sampled>(0.1, 7.0)), options);
    ADD_FAILURE() << "the run above the limit was started";
  } catch (const sim::WorkLimitError& error) {
    EXPECT_FALSE(error.atRunTime());
    EXPECT_DOUBLE_EQ(error.estimate(), estimate);
    EXPECT_EQ(error.limit(), 2227);
    EXPECT_EQ(error.cause(), Cause::kNone);
    EXPECT_STREQ(error.what(), "the run needs at least 2228 major steps, more than the limit of 2227");
  }

  options.maxMajorSteps = 2228;
  const RunResult run = Simulate("PELDRASK", kArmParameters, Sources(std::make_unique<Sampled>(0.1, 7.0)), options);
  EXPECT_EQ(run.log.rows.back().t, 20.0);
  EXPECT_LE(static_cast<double>(run.statistics.majorSteps), estimate);

  // The estimate of the default limit: 3.6e9 steps of a microsecond in an hour.
  options = Options(3600.0);
  options.solver.maxStep = 1e-6;
  Rows log;
  try {
    sim::Simulate(TestBlock::Setup(TestBlock::kDecay), options, log);
    ADD_FAILURE() << "a run of 3.6e9 steps was started";
  } catch (const sim::WorkLimitError& error) {
    EXPECT_STREQ(error.what(), "the run needs at least 3.6e+09 major steps, more than the limit of 100000000");
    EXPECT_TRUE(log.rows.empty());
  }
}

TEST(BoundedRuns, ARunThatFloodsAtRunTimeStopsAtTheLimitNamingTheCause) {
  const double resolution = sim::TimeResolution(0.0, 1.0);
  struct Case {
    const char* what;
    TestBlock::Kind kind;
    std::function<std::unique_ptr<sim::Source>()> source;  // null: a block without inputs
    double stop, relativeTolerance;
    std::int64_t limit;
    Cause cause;
    int index;
    double near;  // where the flood happens
    const char* text;
  };
  const Case cases[] = {
      {"a source with a breakpoint every other resolution step", TestBlock::kFollow,
       [&] { return std::make_unique<Flood>(0.5, 2.0 * resolution); }, 1.0, 1e-3, 1000, Cause::kInputSource, 0, 0.5,
       "; most of the recent ones were breakpoints of input source 0"},
      {"a signal chattering at one instant", TestBlock::kSliding, nullptr, 5.0, 1e-3, 300, Cause::kZeroCrossing, 0, 1.0,
       "; most of the recent ones were crossings of zero-crossing signal 0"},
      {"a solver held to a tight tolerance", TestBlock::kDecay, nullptr, 10.0, 1e-12, 60, Cause::kSolverSteps, -1, 0.0,
       "; most of the recent ones were the solver's own steps"},
      // 400 steps on the breakpoints between the first 400 hits, then hits only.
      {"a rate's hits", TestBlock::kFollow, [] { return std::make_unique<SampledWithBreakpoints>(1e-3, 0.4); }, 1.0,
       1e-3, 1300, Cause::kSampleHits, 1, 0.89, "; most of the recent ones were hits of the sample time [0.001, 0]"},
  };
  for (const Case& c : cases) {
    sim::SimulationOptions options =
        Options(c.stop, sim::SolverKind::kOde45, c.relativeTolerance, c.relativeTolerance * 1e-3);
    options.maxMajorSteps = c.limit;
    options.maxEventsAtOneInstant = 1'000'000;  // so that the work limit ends the chattering
    if (c.source) options.solver.maxStep = 1.0;
    Rows log;
    try {
      sim::Simulate(TestBlock::Setup(c.kind, c.source ? Sources(c.source()) : Sources()), options, log);
      ADD_FAILURE() << c.what << ": the run went on";
    } catch (const sim::WorkLimitError& error) {
      EXPECT_TRUE(error.atRunTime()) << c.what;
      EXPECT_EQ(error.cause(), c.cause) << c.what << ": " << error.what();
      EXPECT_EQ(error.index(), c.index) << c.what;
      EXPECT_EQ(error.limit(), c.limit) << c.what;
      ASSERT_EQ(log.rows.size(), static_cast<std::size_t>(c.limit)) << c.what;
      EXPECT_EQ(error.time(), log.rows.back().t) << c.what;
      if (c.near > 0.0) {
        EXPECT_NEAR(error.time(), c.near, 0.01) << c.what;
      }
      const std::string expected = "the run reached the limit of " + std::to_string(c.limit) + " major steps at t = " +
                                   sim::FormatNumber(error.time()) + " of " + sim::FormatNumber(options.stopTime);
      EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << c.what << ": " << error.what();
      EXPECT_TRUE(Contains(error.what(), c.text)) << c.what << ": " << error.what();
      if (c.cause == Cause::kSampleHits) {
        EXPECT_EQ(error.rate().period, 1e-3);
        EXPECT_EQ(error.rate().offset, 0.0);
      }
    }
    EXPECT_EQ(TestBlock::terminations, 1) << c.what;
  }
}

TEST(BoundedRuns, AStopRequestEndsTheRunAfterTheMajorStepThatSawIt) {
  Rows complete;
  const sim::Statistics full = sim::Simulate(TestBlock::Setup(TestBlock::kDecay), Options(5.0), complete);

  // The major step (counted from 1) after which the request is raised.
  for (const std::int64_t step : {std::int64_t{1}, std::int64_t{10}, full.majorSteps}) {
    std::atomic<bool> stop = false;
    sim::SimulationOptions options = Options(5.0);
    options.stopRequest = &stop;
    std::int64_t steps = 0;
    options.inspect = [&](double, const host::BlockInstance&) {
      if (++steps == step) stop = true;
    };
    Rows log;
    try {
      sim::Simulate(TestBlock::Setup(TestBlock::kDecay), options, log);
      // The request came with the last step: the run was already complete.
      EXPECT_EQ(step, full.majorSteps);
      EXPECT_EQ(log.Bytes(), complete.Bytes());
    } catch (const sim::Interrupted& interrupted) {
      ASSERT_EQ(log.rows.size(), static_cast<std::size_t>(step));
      EXPECT_EQ(interrupted.time(), complete.rows[static_cast<std::size_t>(step - 1)].t);
      EXPECT_EQ(interrupted.time(), log.rows.back().t);
      EXPECT_EQ(interrupted.stopTime(), 5.0);
      EXPECT_EQ(std::string(interrupted.what()), "interrupted at t = " + sim::FormatNumber(interrupted.time()) + " of 5");
    }
    EXPECT_EQ(TestBlock::terminations, 1) << "step " << step;
  }
}

}  // namespace
