// Rows on an output grid: their times, and runs logged on a grid against the same runs logged at every step.
#include "sim/output_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "scenario/scenario_setup.h"
#include "sim/simulation.h"
#include "tests/sim/engine_support.h"
#include "tests/sim/test_block.h"

namespace {

using namespace engine_testing;

const std::filesystem::path kExamples = std::filesystem::path(PLANTSIM_SOURCE_DIR) / "examples";

std::vector<double> GridTimes(double start, double stop, double interval, double instant) {
  sim::OutputGrid grid(start, stop, interval, instant);
  std::vector<double> times;
  while (std::isfinite(grid.next())) times.push_back(grid.Take());
  return times;
}

TEST(OutputGrid, TimesFromTheStartAndTheStopTimeLast) {
  struct Case {
    double start, stop, interval;
    std::vector<double> times;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.25, {0.0, 0.25, 0.5, 0.75, 1.0}},   // the stop time on the grid: once
      {0.0, 1.0, 0.3, {0.0, 0.3, 0.6, 0.3 * 3, 1.0}},  // off it: added
      {-1.0, 0.5, 0.5, {-1.0, -0.5, 0.0, 0.5}},
      {0.0, 1.0, 2.0, {0.0, 1.0}},  // an interval beyond the run
      // k * 0.1 rounds to 0.30000000000000004 and 0.7000000000000001: from k, never summed.
      {0.0, 0.8, 0.1, {0.0, 0.1, 0.2, 0.1 * 3, 0.4, 0.5, 0.1 * 6, 0.1 * 7, 0.8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GridTimes(c.start, c.stop, c.interval, 1e-12), c.times) << c.start << " " << c.stop << " " << c.interval;
  }
  // A grid time within one instant of the stop time is the stop time's row, not a row of its own.
  EXPECT_EQ(GridTimes(0.0, 1.0 + 1e-13, 0.5, 1e-12), (std::vector<double>{0.0, 0.5, 1.0 + 1e-13}));
  EXPECT_EQ(GridTimes(0.0, 1.0 - 1e-13, 0.5, 1e-12), (std::vector<double>{0.0, 0.5, 1.0 - 1e-13}));
}

struct Logged {
  sim::Statistics statistics;
  Rows log;
};

// The example run to its stop time, paused nowhere, on a grid of `interval` (0: every major step).
Logged Logging(const std::string& file, const std::vector<std::string>& assignments, double interval) {
  const scenario::PreparedScenario prepared = scenario::PrepareScenario(kExamples / file, assignments, {});
  sim::SimulationOptions options = scenario::OptionsOf(prepared.scenario);
  options.recordStates = true;
  options.outputInterval = interval;
  Logged run;
  run.statistics = sim::Simulate(scenario::SetupOf(prepared), options, run.log);
  return run;
}

// The same run paused at each of `times`, where it then has major steps of its own.
Logged Paused(const std::string& file, const std::vector<std::string>& assignments, const std::vector<double>& times) {
  const scenario::PreparedScenario prepared = scenario::PrepareScenario(kExamples / file, assignments, {});
  sim::SimulationOptions options = scenario::OptionsOf(prepared.scenario);
  options.recordStates = true;
  Logged run;
  sim::Simulation simulation(scenario::SetupOf(prepared), options, run.log);
  for (double t : times) {
    if (t > simulation.time()) simulation.AdvanceTo(t);
  }
  simulation.Finish();
  return run;
}

const Row* RowNear(const Rows& log, double t) {
  for (const Row& row : log.rows) {
    if (std::fabs(row.t - t) <= 1e-9) return &row;
  }
  return nullptr;
}

struct GridRun {
  const char* file;
  const char* method;
  double interval;
  // Every grid time is a time event of the run (a sampled controller's hit): every row a major step's.
  bool onEvents;
};

std::string Name(const GridRun& run) {
  std::string name = std::filesystem::path(run.file).stem().string() + "_" + run.method;
  return name + (run.onEvents ? "_on_events" : "_between_steps");
}

class ExampleOnAGrid : public testing::TestWithParam<GridRun> {
 protected:
  std::vector<std::string> assignments_{std::string("solver.method=") + GetParam().method};
};
// The runs with rows between major steps.
class ExampleBetweenSteps : public ExampleOnAGrid {};

// The grid changes no step: the statistics are those of the run without it,
// and where a grid time is a major step, its row is that step's, bit for bit,
// which also shows the evaluations between steps left the block as the major
// steps expect it.
TEST_P(ExampleOnAGrid, TakesTheSameStepsAndGivesTheMajorStepsRows) {
  const GridRun& param = GetParam();
  const Logged every = Logging(param.file, assignments_, 0.0);
  const Logged grid = Logging(param.file, assignments_, param.interval);
  EXPECT_EQ(grid.statistics.majorSteps, every.statistics.majorSteps);
  EXPECT_EQ(grid.statistics.derivativeEvaluations, every.statistics.derivativeEvaluations);
  EXPECT_EQ(grid.statistics.zeroCrossingEvents, every.statistics.zeroCrossingEvents);
  EXPECT_EQ(grid.statistics.timeEvents, every.statistics.timeEvents);
  EXPECT_EQ(grid.statistics.solverResets, every.statistics.solverResets);

  const double start = every.log.rows.front().t, stop = every.log.rows.back().t;
  const std::vector<double> times = GridTimes(start, stop, param.interval, 1e-12);
  ASSERT_EQ(grid.log.rows.size(), times.size());
  std::size_t majorRows = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const Row& row = grid.log.rows[i];
    ASSERT_EQ(row.t, times[i]) << "row " << i;
    const Row* major = RowNear(every.log, row.t);
    if (major == nullptr) continue;
    ++majorRows;
    EXPECT_EQ(row.outputs, major->outputs) << "t = " << row.t;
    EXPECT_EQ(row.states, major->states) << "t = " << row.t;
  }
  if (param.onEvents) {
    EXPECT_EQ(majorRows, times.size());
  }
  EXPECT_GE(majorRows, 2u);  // the start and the stop time at least
}

// Between major steps, the outputs and states from the interpolant, with
// the inputs held as in the step they lie in: at tight tolerances, where the
// solution itself is accurate, they are a run's paused at the grid times,
// whose major steps compute them there.
TEST_P(ExampleBetweenSteps, RowsBetweenStepsFollowTheSolution) {
  const GridRun& param = GetParam();
  std::vector<std::string> tight = assignments_;
  tight.insert(tight.end(), {"stop_time=3", "solver.rel_tol=1e-8", "solver.abs_tol=1e-10"});
  const Logged grid = Logging(param.file, tight, param.interval);
  std::vector<double> times;
  for (const Row& row : grid.log.rows) times.push_back(row.t);
  tight.insert(tight.end(), {"solver.rel_tol=1e-10", "solver.abs_tol=1e-12"});
  const Logged reference = Paused(param.file, tight, times);
  const auto near = [](double value, double expected) {
    return std::fabs(value - expected) <= 1e-4 * (1.0 + std::fabs(expected));
  };
  for (const Row& row : grid.log.rows) {
    const Row* expected = RowNear(reference.log, row.t);
    ASSERT_NE(expected, nullptr) << "t = " << row.t;
    for (std::size_t i = 0; i < row.states.size(); ++i) {
      EXPECT_PRED2(near, row.states[i], expected->states[i]) << "state " << i << " at t = " << row.t;
    }
    for (std::size_t i = 0; i < row.outputs.size(); ++i) {
      EXPECT_PRED2(near, row.outputs[i], expected->outputs[i]) << "output " << i << " at t = " << row.t;
    }
  }
}

// Every variable-step solver (the plants refuse fixed steps): the explicit
// ones with ARKODE's cubic Hermite interpolant, BDF with CVODE's own.
const GridRun kOnEvents[] = {
    {"twin_rotor_pid_elevation.toml", "ode45", 0.1, true},
};
const GridRun kBetweenSteps[] = {
    {"twin_rotor_pid_elevation.toml", "ode45", 0.0137, false},
    {"twin_rotor_pid_elevation.toml", "ode23", 0.0137, false},
    {"twin_rotor_pid_elevation.toml", "bdf", 0.0137, false},
    {"arm_pendulum_square_wave.toml", "ode45", 0.0137, false},
    {"arm_pendulum_square_wave.toml", "bdf", 0.0137, false},
    {"arm_pendulum_square_wave.toml", "ode23", 0.25, false},
    {"twin_rotor_open_loop.toml", "ode45", 0.3, false},
};

const auto kRunName = [](const testing::TestParamInfo<GridRun>& info) { return Name(info.param); };
INSTANTIATE_TEST_SUITE_P(OnEvents, ExampleOnAGrid, testing::ValuesIn(kOnEvents), kRunName);
INSTANTIATE_TEST_SUITE_P(BetweenSteps, ExampleOnAGrid, testing::ValuesIn(kBetweenSteps), kRunName);
INSTANTIATE_TEST_SUITE_P(BetweenSteps, ExampleBetweenSteps, testing::ValuesIn(kBetweenSteps), kRunName);

// The test block follows its input (x' = u, outputs x and u) through a step
// at 0.3, on every solver of the table, fixed-step ones included: x is linear
// in each step, so every interpolant gives it exactly, and a row between
// steps shows the input the step held, never the next step's.
TEST(OutputGrid, RowsBetweenStepsHoldTheStepsInputsOnEverySolver) {
  for (const sim::SolverInfo& solver : sim::Solvers()) {
    SCOPED_TRACE(std::string(solver.name));
    sim::SimulationOptions options = Options(1.0, solver.kind);
    options.solver.fixedStep = 0.1;
    const auto run = [&](double interval) {
      options.outputInterval = interval;
      Logged logged;
      logged.statistics = sim::Simulate(
          TestBlock::Setup(TestBlock::kFollow, Sources(std::make_unique<Step>(0.0, 1.0, 0.3))), options, logged.log);
      return logged;
    };
    const Logged every = run(0.0);
    const Logged grid = run(0.07);
    EXPECT_EQ(grid.statistics.majorSteps, every.statistics.majorSteps);
    EXPECT_EQ(grid.statistics.derivativeEvaluations, every.statistics.derivativeEvaluations);
    EXPECT_EQ(grid.statistics.solverResets, every.statistics.solverResets);
    ASSERT_EQ(grid.log.rows.size(), 16u);  // 0, 0.07, ..., 0.98 and 1
    for (const Row& row : grid.log.rows) {
      const double held = row.t < 0.3 ? 0.0 : 1.0;
      EXPECT_EQ(row.outputs[1], held) << "t = " << row.t;
      EXPECT_NEAR(row.outputs[0], 1.0 + held * (row.t - 0.3), 1e-12) << "t = " << row.t;
      EXPECT_EQ(row.states[0], row.outputs[0]) << "t = " << row.t;
    }
  }
}

// A caller's pause off the grid logs no row of its own, and an input it sets
// there is the one the following rows show.
TEST(OutputGrid, APauseOffTheGridLogsNoRowAndItsInputReachesTheNextRows) {
  sim::SimulationOptions options = Options(1.0);
  options.outputInterval = 0.07;
  Rows log;
  sim::Simulation simulation(TestBlock::Setup(TestBlock::kFollow, Sources(std::make_unique<Constant>(0.0))), options,
                             log);
  simulation.AdvanceTo(0.5);
  EXPECT_EQ(log.rows.size(), 8u);  // 0 ... 0.49
  simulation.SetInput(0, 2.0);
  simulation.AdvanceTo(1.0);
  simulation.Finish();
  ASSERT_EQ(log.rows.size(), 16u);
  for (const Row& row : log.rows) {
    EXPECT_EQ(row.outputs[1], row.t < 0.5 ? 0.0 : 2.0) << "t = " << row.t;
    EXPECT_NEAR(row.outputs[0], row.t < 0.5 ? 1.0 : 1.0 + 2.0 * (row.t - 0.5), 1e-12) << "t = " << row.t;
  }
}

// x' = -x against exp(-t) between the steps: the interpolant is as accurate
// as the method (Euler's own error is large at this step).
TEST(OutputGrid, RowsBetweenStepsAreAsAccurateAsTheMethod) {
  for (const sim::SolverInfo& solver : sim::Solvers()) {
    SCOPED_TRACE(std::string(solver.name));
    sim::SimulationOptions options = Options(1.0, solver.kind, 1e-8, 1e-10);
    options.solver.fixedStep = 0.1;
    options.outputInterval = 0.03;
    Rows log;
    sim::Simulate(TestBlock::Setup(TestBlock::kDecay), options, log);
    const double tolerance = solver.method == sim::SolverMethod::kEuler ? 3e-2 : 1e-6;
    for (const Row& row : log.rows) EXPECT_NEAR(row.states[0], std::exp(-row.t), tolerance) << "t = " << row.t;
  }
}

TEST(OutputGrid, RefusesAnIntervalItCannotLog) {
  struct Case {
    double interval;
    const char* message;
  };
  const Case cases[] = {
      {-0.1, "the output interval must be a positive number, not -0.1"},
      {std::numeric_limits<double>::quiet_NaN(), "the output interval must be a positive number"},
      {std::numeric_limits<double>::infinity(), "the output interval must be a positive number"},
      {1e-20, "is below the time resolution of this run"},
      {1e-6, "rows over the run, more than the limit of 1000 major steps"},
  };
  for (const Case& c : cases) {
    sim::SimulationOptions options = Options(20.0);
    options.outputInterval = c.interval;
    options.maxMajorSteps = 1000;
    try {
      Simulate("PELDRASK", {}, Sources(std::make_unique<Constant>(0.0)), options);
      ADD_FAILURE() << "accepted " << c.interval;
    } catch (const sim::SimulationError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
