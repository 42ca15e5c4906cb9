// The engine on small linked-in blocks with known answers, and its refusals and errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "frame/instance_storage.h"
#include "tests/sim/engine_support.h"
#include "tests/sim/test_block.h"

namespace {

using namespace engine_testing;

TEST(Engine, EverySolverIntegratesAClosedForm) {
  struct Case {
    sim::SolverKind kind;
    double expected;  // x(1)
    double tolerance;
  };
  const double exact = std::exp(-1.0);
  const Case cases[] = {
      {sim::SolverKind::kOde45, exact, 1e-7},
      {sim::SolverKind::kOde23, exact, 1e-6},
      {sim::SolverKind::kBdf, exact, 1e-5},
      {sim::SolverKind::kOde1, std::pow(0.98, 50), 1e-12},  // forward Euler, 50 steps of 0.02
      {sim::SolverKind::kOde4, exact, 1e-8},               // classical Runge-Kutta, error of order h^4
  };
  for (const Case& c : cases) {
    Rows log;
    sim::Simulate(TestBlock::Setup(TestBlock::kDecay), Options(1.0, c.kind, 1e-9, 1e-12), log);
    ASSERT_EQ(log.rows.back().t, 1.0);
    EXPECT_NEAR(log.rows.back().states[0], c.expected, c.tolerance) << "solver " << static_cast<int>(c.kind);
    EXPECT_EQ(TestBlock::terminations, 1);
  }
}

TEST(Engine, FixedStepSolversGiveTheBlocksOwnRefusal) {
  struct Block {
    const char* name;
    std::vector<double> parameters;
    int inputs;
  };
  const Block blocks[] = {{"TAVIRON", {0.0, 0.0, 0.0, 0.0}, 2}, {"PELDRASK", {0.0, 0.0}, 1}};
  for (const Block& block : blocks) {
    for (sim::SolverKind kind : {sim::SolverKind::kOde1, sim::SolverKind::kOde4}) {
      std::vector<std::unique_ptr<sim::Source>> sources;
      for (int i = 0; i < block.inputs; ++i) sources.push_back(std::make_unique<Constant>(0.0));
      try {
        Simulate(block.name, block.parameters, std::move(sources), Options(1.0, kind));
        ADD_FAILURE() << block.name << " ran under a fixed-step solver";
      } catch (const sim::BlockError& error) {
        EXPECT_STREQ(error.what(), kFixedStepMessage) << block.name;
      }
    }
  }
}

TEST(Engine, ABlockErrorStopsTheRunWithTheBlocksText) {
  // At registration: a parameter the block refuses.
  sim::BlockSetup setup;
  setup.library = host::BlockLibrary::OpenByName("TAVIRON");
  setup.parameters = testing_support::Scalars({0.0, 0.0, 0.0, 0.0});
  setup.parameters[1] = testing_support::Array(mxINT32_CLASS, {1, 1});
  setup.inputs = Sources(std::make_unique<Constant>(0.0), std::make_unique<Constant>(0.0));
  Rows log;
  try {
    sim::Simulate(std::move(setup), Options(1.0), log);
    ADD_FAILURE() << "the malformed parameter was accepted";
  } catch (const sim::BlockError& error) {
    EXPECT_STREQ(error.what(), "Parameter 'Block_E' has to be a double array.");
  }

  // At run time, from inside a solver step: the run stops there and the block is terminated.
  sim::BlockSetup decaying = TestBlock::Setup(TestBlock::kDecay);
  TestBlock::failBelow = 0.5;
  try {
    sim::Simulate(std::move(decaying), Options(5.0), log);
    ADD_FAILURE() << "the block's error was ignored";
  } catch (const sim::BlockError& error) {
    EXPECT_STREQ(error.what(), TestBlock::failureText);
  }
  EXPECT_LT(log.rows.back().t, std::log(2.0));
  EXPECT_EQ(TestBlock::terminations, 1);
}

TEST(Engine, AChatteringBlockStopsAtTheEventLimitInsteadOfHanging) {
  sim::SimulationOptions options = Options(5.0);
  options.maxEventsAtOneInstant = 200;
  Rows log;
  const auto start = std::chrono::steady_clock::now();
  try {
    sim::Simulate(TestBlock::Setup(TestBlock::kSliding), options, log);
    ADD_FAILURE() << "the chattering run went on";
  } catch (const sim::SimulationError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("more than 200 events"), std::string::npos) << text;
    EXPECT_NE(text.find("signal 0"), std::string::npos) << text;
  }
  // Stuck at the crossing (x reaches 0 at t = 1), never past it.
  EXPECT_NEAR(log.rows.back().t, 1.0, 1e-6);
  EXPECT_EQ(TestBlock::terminations, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Holds the hit time it last sampled at: a stand-in for a discrete controller.
class SampleAndHold final : public sim::Source {
 public:
  double Value(double) override { return held_; }
  std::optional<sim::SampleTime> Rate() const override { return sim::SampleTime{0.25, 0.0}; }
  void Sample(double t, std::span<const double> outputs) override {
    EXPECT_EQ(outputs.size(), 2u);
    held_ = t;
  }

 private:
  double held_ = -1.0;
};

TEST(Engine, InputsChangeAtTheirBreakpointsAndSampledSourcesAtTheirHits) {
  Rows log;
  sim::Simulate(TestBlock::Setup(TestBlock::kFollow, Sources(std::make_unique<Step>(0.0, 1.0, 0.3))),
                Options(1.0, sim::SolverKind::kOde45, 1e-8, 1e-10), log);
  const auto atStep = std::find_if(log.rows.begin(), log.rows.end(), [](const Row& r) { return r.t >= 0.3; });
  ASSERT_NE(atStep, log.rows.end());
  EXPECT_EQ(atStep->t, 0.3);
  EXPECT_EQ(atStep->outputs[1], 1.0);          // read at the breakpoint itself
  EXPECT_EQ((atStep - 1)->outputs[1], 0.0);
  EXPECT_EQ(atStep->inputs, std::vector<double>{1.0});  // the row logs what the block read
  EXPECT_EQ((atStep - 1)->inputs, std::vector<double>{0.0});
  EXPECT_NEAR(log.rows.back().states[0], 1.0 + 0.7, 1e-9);  // x' = u integrated exactly around the jump

  Rows sampled;
  sim::Simulate(TestBlock::Setup(TestBlock::kFollow, Sources(std::make_unique<SampleAndHold>())), Options(1.0),
                sampled);
  int hits = 0;
  for (const Row& row : sampled.rows) {
    if (row.t == std::round(row.t / 0.25) * 0.25) {
      // The value sampled at a hit reaches the block in that same major step, and its row.
      EXPECT_EQ(row.outputs[1], row.t);
      EXPECT_EQ(row.inputs, std::vector<double>{row.t});
      ++hits;
    }
  }
  EXPECT_EQ(hits, 5);

  sim::SimulationOptions withoutInputs = Options(1.0);
  withoutInputs.recordInputs = false;
  Rows unlogged;
  sim::Simulate(TestBlock::Setup(TestBlock::kFollow, Sources(std::make_unique<SampleAndHold>())), withoutInputs,
                unlogged);
  ASSERT_EQ(unlogged.rows.size(), sampled.rows.size());
  for (const Row& row : unlogged.rows) ASSERT_TRUE(row.inputs.empty());
}

// An input that jumps at a time event restarts the solver unless the solver
// carries nothing but the last derivatives and those stay the same: a jump
// inside the block's dead band changes nothing the solver sees.
TEST(Engine, AnInputJumpRestartsTheSolverOnlyWhereTheDerivativesChange) {
  struct Case {
    const char* what;
    double after;
    sim::SolverKind solver;
    std::int64_t resets;
  };
  const Case cases[] = {
      {"inside the band, ode45", 0.8, sim::SolverKind::kOde45, 0},
      {"inside the band, ode23", -0.8, sim::SolverKind::kOde23, 0},
      {"out of the band, ode45", 2.0, sim::SolverKind::kOde45, 1},
      {"inside the band, BDF: its history is more than the derivatives", 0.8, sim::SolverKind::kBdf, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rows log;
    const sim::Statistics stats =
        sim::Simulate(TestBlock::Setup(TestBlock::kDeadBand, Sources(std::make_unique<Step>(0.5, c.after, 0.3))),
                      Options(1.0, c.solver, 1e-8, 1e-10), log);
    EXPECT_EQ(stats.solverResets, c.resets);
    EXPECT_EQ(stats.timeEvents, 1);
    const double expected = std::fabs(c.after) <= 1.0 ? 1.0 : 1.0 + c.after * 0.7;
    EXPECT_NEAR(log.rows.back().states[0], expected, 1e-9);
  }
}

// A solver step that ends within one instant before a time event is taken
// as that event; the solver, which stopped short of it, must restart there,
// or its next step ends at or before the event's row. The first steps of a
// run grow from tiny ones, so an event just after the start meets them; the
// input keeps its value at the breakpoint, so nothing else restarts the solver.
TEST(Engine, AStepEndingJustShortOfATimeEventNeverTakesTheLogBackInTime) {
  for (const sim::SolverKind solver : VariableStepSolvers()) {
    for (double at = 1e-13; at < 1e-9; at *= 1.5) {
      SCOPED_TRACE(testing::Message() << "solver " << static_cast<int>(solver) << ", breakpoint at " << at);
      Rows log;
      sim::Simulate(TestBlock::Setup(TestBlock::kDeadBand, Sources(std::make_unique<Step>(2.0, 2.0, at))),
                    Options(5.0, solver), log);
      for (std::size_t i = 1; i < log.rows.size(); ++i) ASSERT_LT(log.rows[i - 1].t, log.rows[i].t) << "row " << i;
      EXPECT_NEAR(log.rows.back().states[0], 1.0 + 2.0 * 5.0, 1e-9);
    }
  }
}

TEST(Engine, SettingsAndSetupsTheEngineCannotRunAreRefused) {
  struct Case {
    const char* what;
    void (*change)(sim::SimulationOptions&);
    const char* message;
  };
  const Case cases[] = {
      {"stop before start", [](sim::SimulationOptions& o) { o.stopTime = -1.0; }, "the stop time (-1)"},
      {"zero tolerance", [](sim::SimulationOptions& o) { o.solver.relativeTolerance = 0.0; }, "relative tolerance"},
      {"NaN tolerance", [](sim::SimulationOptions& o) { o.solver.absoluteTolerance = std::nan(""); },
       "absolute tolerance"},
      {"negative step", [](sim::SimulationOptions& o) { o.solver.maxStep = -0.1; }, "maximum step"},
      {"no events", [](sim::SimulationOptions& o) { o.maxEventsAtOneInstant = 0; }, "at one instant"},
      {"no major steps", [](sim::SimulationOptions& o) { o.maxMajorSteps = 0; }, "limit of major steps"},
  };
  for (const Case& c : cases) {
    sim::SimulationOptions options = Options(1.0);
    c.change(options);
    Rows log;
    try {
      sim::Simulate(TestBlock::Setup(TestBlock::kDecay), options, log);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const sim::SimulationError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.what << ": " << error.what();
    }
  }

  EXPECT_THROW(Simulate("TAVIRON", {0.0, 0.0, 0.0}, Sources(std::make_unique<Constant>(0.0),
                                                             std::make_unique<Constant>(0.0)),
                        Options(1.0)),
               sim::SimulationError);  // one parameter short
  EXPECT_THROW(Simulate("TAVIRON", {0.0, 0.0, 0.0, 0.0}, Sources(std::make_unique<Constant>(0.0)), Options(1.0)),
               sim::SimulationError);  // one input source short
}

}  // namespace
