// The stepping interface: the engine of Simulate, paused where its caller asks.
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "scenario/scenario_setup.h"
#include "scenario/sources.h"
#include "tests/sim/engine_support.h"
#include "tests/sim/test_block.h"

namespace {

using namespace engine_testing;

const std::filesystem::path kExamples = std::filesystem::path(PLANTSIM_SOURCE_DIR) / "examples";

struct Example {
  const char* file;
  const char* method;
};

std::string Name(const Example& example) {
  return std::filesystem::path(example.file).stem().string() + "_" + example.method;
}

scenario::PreparedScenario Prepare(const std::string& file, std::vector<std::string> assignments) {
  return scenario::PrepareScenario(kExamples / file, assignments, {});
}

sim::SimulationOptions OptionsOf(const scenario::PreparedScenario& prepared) {
  sim::SimulationOptions options = scenario::OptionsOf(prepared.scenario);
  options.recordStates = true;
  return options;
}

// The run's time events after its start: every hit of a discrete rate (the
// block's and its sources') and every breakpoint of a source.
std::vector<double> TimeEvents(const sim::BlockLayout& layout, const std::vector<std::unique_ptr<sim::Source>>& inputs,
                               const sim::SimulationOptions& options) {
  std::vector<sim::SampleTime> rates;
  for (const sim::SampleTime& rate : layout.sampleTimes) {
    if (rate.period > 0.0) rates.push_back(rate);
  }
  std::vector<double> events;
  for (const auto& source : inputs) {
    if (source->Rate()) rates.push_back(*source->Rate());
    for (auto t = source->NextBreakpointAfter(options.startTime); t && *t <= options.stopTime;
         t = source->NextBreakpointAfter(*t)) {
      events.push_back(*t);
    }
  }
  for (const sim::SampleTime& rate : rates) {
    for (std::int64_t k = 1; sim::SampleInstant(rate, k) <= options.stopTime; ++k) {
      events.push_back(sim::SampleInstant(rate, k));
    }
  }
  std::sort(events.begin(), events.end());
  events.erase(std::unique(events.begin(), events.end()), events.end());
  return events;
}

struct SimulatedRun : RunResult {
  std::vector<double> timeEvents;
};

SimulatedRun Simulated(const scenario::PreparedScenario& prepared) {
  const sim::SimulationOptions options = OptionsOf(prepared);
  SimulatedRun run;
  sim::BlockSetup setup = scenario::SetupOf(prepared);
  setup.registered = [registered = std::move(setup.registered), &run, &options](
                         const sim::BlockLayout& layout, std::vector<std::unique_ptr<sim::Source>>& inputs) {
    registered(layout, inputs);
    run.timeEvents = TimeEvents(layout, inputs, options);
  };
  run.statistics = sim::Simulate(std::move(setup), options, run.log);
  return run;
}

// The run paused at each of `pauses` in turn (the time reached checked), then finished.
RunResult Stepped(const scenario::PreparedScenario& prepared, const std::vector<double>& pauses) {
  const sim::SimulationOptions options = OptionsOf(prepared);
  RunResult run;
  sim::Simulation simulation(scenario::SetupOf(prepared), options, run.log);
  for (double t : pauses) {
    simulation.AdvanceTo(t);
    EXPECT_EQ(simulation.time(), t);
  }
  if (simulation.time() < options.stopTime) simulation.AdvanceTo(options.stopTime);
  simulation.Finish();
  run.statistics = simulation.statistics();
  return run;
}

// The first row where two logs differ in a bit, or where one ends; "" if none.
std::string FirstDifference(const Rows& a, const Rows& b) {
  for (std::size_t i = 0; i < std::max(a.rows.size(), b.rows.size()); ++i) {
    if (i == a.rows.size() || i == b.rows.size()) return "row " + std::to_string(i) + ": one log ends there";
    Rows one, other;
    one.rows = {a.rows[i]};
    other.rows = {b.rows[i]};
    if (one.Bytes() != other.Bytes()) {
      return "row " + std::to_string(i) + " at t = " + sim::FormatNumber(a.rows[i].t) + " / " +
             sim::FormatNumber(b.rows[i].t);
    }
  }
  return "";
}

void ExpectSameStatistics(const sim::Statistics& a, const sim::Statistics& b) {
  EXPECT_EQ(a.majorSteps, b.majorSteps);
  EXPECT_EQ(a.derivativeEvaluations, b.derivativeEvaluations);
  EXPECT_EQ(a.zeroCrossingEvents, b.zeroCrossingEvents);
  EXPECT_EQ(a.timeEvents, b.timeEvents);
  EXPECT_EQ(a.solverResets, b.solverResets);
}

const Example kExamplesRun[] = {
    {"twin_rotor_open_loop.toml", "ode45"},       {"twin_rotor_open_loop.toml", "bdf"},
    {"twin_rotor_pid_elevation.toml", "ode45"},   {"twin_rotor_pid_elevation.toml", "ode23"},
    {"arm_pendulum_square_wave.toml", "ode45"},   {"arm_pendulum_square_wave.toml", "bdf"},
};

class ExampleRun : public testing::TestWithParam<Example> {
 protected:
  scenario::PreparedScenario prepared_ = Prepare(GetParam().file, {std::string("solver.method=") + GetParam().method});
};

// Pausing at the run's own time events (where the solver lands anyway), in
// chunks of irregular length, gives Simulate's log and statistics bit for
// bit. (Elsewhere a pause is a stop time of the solver that the run did not
// have: its steps, the first one's estimate included, change.)
TEST_P(ExampleRun, PausesAtTheRunsTimeEventsChangeNothing) {
  const SimulatedRun whole = Simulated(prepared_);
  ASSERT_FALSE(whole.timeEvents.empty());
  std::vector<double> pauses;
  std::size_t skip = 1;
  for (std::size_t i = 0; i < whole.timeEvents.size(); i += skip) {
    pauses.push_back(whole.timeEvents[i]);
    skip = skip % 7 + 1;  // 1, 2, ..., 7, 1, ...
  }
  const RunResult stepped = Stepped(prepared_, pauses);
  EXPECT_EQ(FirstDifference(stepped.log, whole.log), "");
  ExpectSameStatistics(stepped.statistics, whole.statistics);
}

// Pausing anywhere, close to sample hits and breakpoints and to each other:
// every pause is a major step of its own, and the run stays within its
// tolerance of Simulate's.
TEST_P(ExampleRun, PausesAnywhereAreMajorStepsOfTheSameSolution) {
  const RunResult whole = Simulated(prepared_);
  const std::vector<double> pauses = {1e-7,  0.0137, 0.02 - 1e-9, 0.02 + 1e-9, 0.1 + 3e-10, 0.1 + 6e-10,
                                      0.999999999, 1.000000001, 2.0 - 5e-10, 2.0 + 5e-10, 4.0 + 1e-8,
                                      7.123456789, 13.3, 19.9999999};
  const RunResult stepped = Stepped(prepared_, pauses);
  const std::vector<Row>& rows = stepped.log.rows;
  for (std::size_t i = 1; i < rows.size(); ++i) ASSERT_LE(rows[i - 1].t, rows[i].t) << "row " << i;
  for (double t : pauses) {
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return row.t == t; })) << t;
  }
  ASSERT_EQ(rows.back().t, whole.log.rows.back().t);
  // Within ten times the examples' relative tolerance, 1e-3.
  const std::vector<double>& expected = whole.log.rows.back().states;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(rows.back().states[i], expected[i], 1e-2 * (1.0 + std::fabs(expected[i]))) << "state " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleRun, testing::ValuesIn(kExamplesRun),
                         [](const testing::TestParamInfo<Example>& info) { return Name(info.param); });

class CallersController : public testing::TestWithParam<bool> {};

// The same log (the logged command included) and statistics, bit for bit, as
// the scenario's own PID source, when the caller runs its arithmetic (scenario::PidLaw) at the hits: with
// a computation delay the command computed at one hit is set at the next,
// without one at the hit itself.
TEST_P(CallersController, GivesTheCommandsPidRunBitForBit) {
  const bool delay = GetParam();
  const scenario::PreparedScenario prepared =
      Prepare("twin_rotor_pid_elevation.toml",
              {std::string("inputs.rotor_e_cmd.computation_delay=") + (delay ? "true" : "false")});
  const RunResult command = Simulated(prepared);

  const auto& pid = std::get<scenario::PidSettings>(prepared.scenario.inputs[0]);
  const std::size_t commandElement = 0;  // rotor_e_cmd, the first input port
  std::size_t measured = 0;  // the measured port's first element among the outputs
  sim::BlockSetup setup = scenario::SetupOf(prepared, [&](const sim::BlockLayout& layout) {
    for (int port = 0; port < pid.measurePort; ++port) measured += static_cast<std::size_t>(layout.outputs[port].width);
  });
  // The element is the caller's: held at the controller's first command.
  setup.registered = [registered = std::move(setup.registered), &pid](
                         const sim::BlockLayout& layout, std::vector<std::unique_ptr<sim::Source>>& inputs) {
    registered(layout, inputs);
    inputs[commandElement] = std::make_unique<Constant>(pid.initial);
  };

  const sim::SimulationOptions options = OptionsOf(prepared);
  RunResult stepped;
  sim::Simulation simulation(std::move(setup), options, stepped.log);
  scenario::PidLaw controller(pid);
  std::optional<double> pending;
  for (std::int64_t k = 1;; ++k) {
    if (pending) simulation.SetInput(commandElement, *pending);
    const double command = controller.Sample(simulation.outputs()[measured]);
    if (delay) {
      pending = command;
    } else {
      simulation.SetInput(commandElement, command);
    }
    const double next = sim::SampleInstant({pid.sampleTime, 0.0}, k);
    if (next > options.stopTime) break;
    simulation.AdvanceTo(next);
  }
  if (simulation.time() < options.stopTime) simulation.AdvanceTo(options.stopTime);
  simulation.Finish();
  stepped.statistics = simulation.statistics();

  EXPECT_EQ(FirstDifference(stepped.log, command.log), "");
  ExpectSameStatistics(stepped.statistics, command.statistics);
}

INSTANTIATE_TEST_SUITE_P(Delay, CallersController, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "delayed" : "at_the_hit"; });

// A held input reaches the block in the paused step: the row there shows it,
// the solver restarts, and it drives the state from there on.
TEST(Simulation, AHeldInputTakesEffectInThePausedStep) {
  Rows log;
  sim::Simulation simulation(TestBlock::Setup(TestBlock::kFollow, Sources(std::make_unique<Constant>(0.0))),
                             Options(1.0), log);
  simulation.AdvanceTo(0.5);
  const sim::Statistics before = simulation.statistics();
  EXPECT_EQ(simulation.outputs()[1], 0.0);  // the pause: the block's outputs with the input held so far
  simulation.SetInput(0, 2.0);
  simulation.AdvanceTo(1.0);
  simulation.Finish();

  const auto at = [&](double t) { return *std::find_if(log.rows.begin(), log.rows.end(), [&](const Row& r) { return r.t == t; }); };
  EXPECT_EQ(at(0.5).outputs[1], 2.0);
  EXPECT_EQ(at(0.5).inputs[0], 2.0);
  EXPECT_EQ(at(0.5).states[0], 1.0);
  EXPECT_NEAR(at(1.0).states[0], 2.0, 1e-9);  // x' = u = 2 from 0.5 on
  EXPECT_EQ(std::count_if(log.rows.begin(), log.rows.end(), [](const Row& r) { return r.t == 0.5; }), 1);
  EXPECT_EQ(simulation.statistics().timeEvents, before.timeEvents + 1);
  EXPECT_GT(simulation.statistics().solverResets, before.solverResets);
}

// Calls the object cannot take throw and change nothing; after the run has
// ended every call that would advance or drive it throws.
TEST(Simulation, RefusesWhatItCannotDo) {
  struct Case {
    const char* name;
    std::function<void(sim::Simulation&)> call;
    const char* message;  // a part of the error's text
    bool finishFirst;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"NaN", [&](sim::Simulation& s) { s.AdvanceTo(nan); }, "cannot advance to t = nan: not a time", false},
      {"the paused time", [](sim::Simulation& s) { s.AdvanceTo(0.25); }, "not after the paused time 0.25", false},
      {"before the pause", [](sim::Simulation& s) { s.AdvanceTo(0.1); }, "not after the paused time", false},
      {"within the resolution", [](sim::Simulation& s) { s.AdvanceTo(std::nextafter(0.25, 1.0)); }, "time resolution", false},
      {"after the stop time", [](sim::Simulation& s) { s.AdvanceTo(1.5); }, "after the stop time 1", false},
      {"an input that does not exist", [](sim::Simulation& s) { s.SetInput(1, 0.0); },
       "input element 1 does not exist: the block has 1 input element", false},
      {"advance after Finish", [](sim::Simulation& s) { s.AdvanceTo(0.5); }, "has finished", true},
      {"Finish twice", [](sim::Simulation& s) { s.Finish(); }, "already finished", true},
      {"set after Finish", [](sim::Simulation& s) { s.SetInput(0, 1.0); }, "has finished", true},
      {"block after Finish", [](sim::Simulation& s) { s.block(); }, "has finished", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows log;
    sim::Simulation simulation(TestBlock::Setup(TestBlock::kFollow, Sources(std::make_unique<Constant>(1.0))),
                               Options(1.0), log);
    simulation.AdvanceTo(0.25);
    if (c.finishFirst) simulation.Finish();
    const std::size_t rows = log.rows.size();
    try {
      c.call(simulation);
      ADD_FAILURE() << "no error";
    } catch (const sim::SimulationError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(simulation.time(), 0.25);
    EXPECT_EQ(log.rows.size(), rows);
    if (!simulation.finished()) {
      simulation.AdvanceTo(1.0);  // still runs
      simulation.Finish();
      EXPECT_EQ(log.rows.back().t, 1.0);
    }
  }
}

// The options act on a stepped run as on Simulate: progress and inspection
// after every completed major step, the stop request and the work limit
// between two of them (ending the run there).
TEST(Simulation, OptionsActBetweenMajorStepsAsInSimulate) {
  const std::vector<double> pauses = {0.1, 0.15, 0.2, 0.33, 0.5, 0.61, 0.62, 0.7, 0.8, 0.9};
  {
    sim::SimulationOptions options = Options(1.0);
    std::vector<double> progressed, inspected;
    options.progress = [&](double t) { progressed.push_back(t); };
    options.inspect = [&](double t, const host::BlockInstance&) { inspected.push_back(t); };
    Rows log;
    sim::Simulation simulation(TestBlock::Setup(TestBlock::kDecay), options, log);
    for (double t : pauses) simulation.AdvanceTo(t);
    // The paused step has neither its row nor its callbacks yet.
    EXPECT_LT(log.rows.back().t, simulation.time());
    EXPECT_EQ(progressed.size(), log.rows.size());
    simulation.AdvanceTo(1.0);
    simulation.Finish();
    ASSERT_EQ(static_cast<std::int64_t>(log.rows.size()), simulation.statistics().majorSteps);
    std::vector<double> rowTimes;
    for (const Row& row : log.rows) rowTimes.push_back(row.t);
    EXPECT_EQ(progressed, rowTimes);
    EXPECT_EQ(inspected, rowTimes);
  }
  {
    std::atomic<bool> stop{false};
    sim::SimulationOptions options = Options(1.0);
    options.stopRequest = &stop;
    Rows log;
    sim::Simulation simulation(TestBlock::Setup(TestBlock::kDecay), options, log);
    simulation.AdvanceTo(0.5);
    stop = true;
    try {
      simulation.AdvanceTo(1.0);
      ADD_FAILURE() << "not interrupted";
    } catch (const sim::Interrupted& interrupted) {
      EXPECT_EQ(interrupted.time(), 0.5);
    }
    EXPECT_TRUE(simulation.finished());
    EXPECT_EQ(log.rows.back().t, 0.5);  // the paused step completed, its row recorded
  }
  {
    // Default maximum step 0.02: the run alone takes 51 major steps; the pauses add theirs.
    sim::SimulationOptions options = Options(1.0);
    options.maxMajorSteps = 55;
    Rows log;
    sim::Simulation simulation(TestBlock::Setup(TestBlock::kDecay), options, log);
    EXPECT_THROW(
        {
          for (double t : pauses) simulation.AdvanceTo(t);
          simulation.AdvanceTo(1.0);
        },
        sim::WorkLimitError);
    EXPECT_TRUE(simulation.finished());
    EXPECT_EQ(static_cast<std::int64_t>(log.rows.size()), options.maxMajorSteps);
  }
  {
    // Pauses far closer than the solver's steps: the limit names them, not the model.
    sim::SimulationOptions options = Options(1.0);
    options.maxMajorSteps = 5000;
    Rows log;
    sim::Simulation simulation(TestBlock::Setup(TestBlock::kDecay), options, log);
    try {
      for (int k = 1; k <= 10000; ++k) simulation.AdvanceTo(k * 1e-4);
      ADD_FAILURE() << "no work limit";
    } catch (const sim::WorkLimitError& error) {
      EXPECT_EQ(error.cause(), sim::WorkLimitError::Cause::kPauses);
      EXPECT_NE(std::string(error.what()).find("most of the recent ones were the pauses its caller asked for"),
                std::string::npos)
          << error.what();
    }
  }
}

// A block that fails while the run advances ends it: finished, terminated
// once, and refusing every further call; one never finished is terminated
// when it goes.
TEST(Simulation, EndsAtAFailureAndTerminatesTheBlockOnce) {
  {
    Rows log;
    sim::Simulation simulation(TestBlock::Setup(TestBlock::kDecay), Options(1.0), log);
    TestBlock::failBelow = 0.5;  // x = exp(-t) falls below it at t = ln 2
    EXPECT_THROW(simulation.AdvanceTo(1.0), sim::BlockError);
    EXPECT_TRUE(simulation.finished());
    EXPECT_EQ(TestBlock::terminations, 1);
    EXPECT_THROW(simulation.AdvanceTo(1.0), sim::SimulationError);
    EXPECT_THROW(simulation.Finish(), sim::SimulationError);
  }
  EXPECT_EQ(TestBlock::terminations, 1);
  {
    Rows log;
    sim::Simulation simulation(TestBlock::Setup(TestBlock::kDecay), Options(1.0), log);
    simulation.AdvanceTo(0.5);
    EXPECT_EQ(TestBlock::terminations, 0);
  }
  EXPECT_EQ(TestBlock::terminations, 1);
}

}  // namespace
