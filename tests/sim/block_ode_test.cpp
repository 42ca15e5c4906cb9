// When the block seen as an ODE calls the block and when it reuses its last evaluation.
#include "sim/block_ode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/sim/counting_block.h"

namespace {

using engine_testing::CountingBlock;

// x'_i = (i + 1) * x_i; signal 0 is x_0, signal 1 stays exactly 0.
class BlockOdeTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::vector<double> x0(static_cast<std::size_t>(GetParam()));
    for (std::size_t i = 0; i < x0.size(); ++i) x0[i] = 1.0 + static_cast<double>(i);
    CountingBlock::Reset(x0, 2);
    CountingBlock::derivatives = [](std::span<const double> x, std::span<double> dx) {
      for (std::size_t i = 0; i < x.size(); ++i) dx[i] = static_cast<double>(i + 1) * x[i];
    };
    CountingBlock::signals = [](std::span<const double> x, std::span<double> zc) { zc[0] = x[0]; };
    block_ = CountingBlock::Running();
    ode_ = std::make_unique<sim::BlockOde>(*block_, evaluations_);
    y_ = x0;
  }

  // Calls of mdlOutputs, mdlDerivatives and mdlZeroCrossings so far.
  static std::vector<int> Calls() {
    return {CountingBlock::outputCalls, CountingBlock::derivativeCalls, CountingBlock::signalCalls};
  }

  std::int64_t evaluations_ = 0;
  std::unique_ptr<host::BlockInstance> block_;
  std::unique_ptr<sim::BlockOde> ode_;
  std::vector<double> y_;
};

// Lengths with loops fixed at compile time, and longer ones with loops of any length.
INSTANTIATE_TEST_SUITE_P(StateCounts, BlockOdeTest, ::testing::Values(1, 3, 16, 17, 24),
                         [](const auto& info) { return std::to_string(info.param) + "_states"; });

TEST_P(BlockOdeTest, TheSameStateBitForBitReusesTheEvaluationAnyOtherRecomputes) {
  std::vector<double> dydt(y_.size());
  ode_->Derivatives(0.0, y_, dydt);
  EXPECT_EQ(Calls(), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(dydt.back(), static_cast<double>(y_.size() * y_.size()));

  // Another time, the same state: a block cannot see time in minor steps.
  std::vector<double> again(y_.size(), -1.0);
  ode_->Derivatives(0.25, y_, again);
  EXPECT_EQ(Calls(), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(again, dydt);
  EXPECT_TRUE(ode_->EvaluatedAt(y_));

  // The last state moved by one ulp, then 0 replaced by -0: each is a new state.
  std::vector<double> moved = y_;
  moved.back() = std::nextafter(moved.back(), 100.0);
  EXPECT_FALSE(ode_->EvaluatedAt(moved));
  ode_->Derivatives(0.25, moved, dydt);
  EXPECT_EQ(Calls(), (std::vector<int>{2, 2, 0}));
  moved.back() = 0.0;
  ode_->Evaluate(0.25, moved);
  moved.back() = -0.0;
  ode_->Evaluate(0.25, moved);
  EXPECT_EQ(Calls(), (std::vector<int>{4, 4, 0}));
  EXPECT_TRUE(std::signbit(ode_->derivatives().back()));

  // A major step may change the block's decisions: the next call evaluates.
  ode_->Evaluate(0.25, y_);
  ode_->Invalidate();
  EXPECT_FALSE(ode_->EvaluatedAt(y_));
  ode_->Evaluate(0.25, y_);
  EXPECT_EQ(Calls(), (std::vector<int>{6, 6, 0}));
  EXPECT_EQ(evaluations_, 6);
}

TEST_P(BlockOdeTest, EachMethodRunsOncePerEvaluationAndOnlyWhenWanted) {
  ode_->Evaluate(0.0, y_);
  EXPECT_EQ(Calls(), (std::vector<int>{1, 1, 0}));
  ode_->EvaluateSignals(0.0, y_);
  ode_->EvaluateSignals(0.0, y_);
  std::vector<double> g(2);
  ode_->Roots(0.0, y_, g);
  EXPECT_EQ(Calls(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(g, (std::vector<double>{1.0, 0.0})) << "nothing masked before an interval begins";

  // Signals alone need no derivatives; asked for later at the same state,
  // they follow that evaluation's mdlOutputs.
  std::vector<double> moved = y_;
  moved[0] = -2.0;
  ode_->Roots(0.0, moved, g);
  EXPECT_EQ(Calls(), (std::vector<int>{2, 1, 2}));
  EXPECT_EQ(g[0], -2.0);
  std::vector<double> dydt(y_.size());
  ode_->Derivatives(0.0, moved, dydt);
  ode_->Derivatives(0.0, moved, dydt);
  EXPECT_EQ(Calls(), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(dydt[0], -2.0);
  EXPECT_EQ(evaluations_, 2) << "derivative evaluations are counted as the block computes them";

  // Evaluated for derivatives only, then asked what the root finder sees.
  moved[0] = 3.0;
  ode_->Evaluate(0.0, moved);
  EXPECT_EQ(Calls(), (std::vector<int>{3, 3, 2}));
  std::vector<double> seen(2);
  ode_->Seen(seen);
  EXPECT_EQ(Calls(), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(seen, (std::vector<double>{3.0, 0.0}));
  EXPECT_TRUE(ode_->SeesSame(seen));
}

TEST_P(BlockOdeTest, AnIntervalMasksExactZerosAndHoldsTheStatesTheBlockDisabled) {
  const std::size_t last = y_.size() - 1;
  CountingBlock::decide = [last](std::span<const double>, std::span<boolean_T> disabled) { disabled[last] = 1; };
  std::vector<double> seenByBlock;
  CountingBlock::derivatives = [&](std::span<const double> x, std::span<double> dx) {
    seenByBlock.assign(x.begin(), x.end());
    for (std::size_t i = 0; i < x.size(); ++i) dx[i] = 1.0;
  };
  block_->SetMajorTimeStep(true);
  EXPECT_TRUE(ode_->BeginInterval(0.0, y_)) << "signal 1 is exactly zero";
  block_->SetMajorTimeStep(false);
  EXPECT_FALSE(ode_->BeginInterval(0.0, y_)) << "the same signals mask the same set";
  const int before = CountingBlock::outputCalls;

  // A state that differs only where it is held is the state of the last evaluation.
  std::vector<double> y = y_;
  y[last] = 99.0;
  std::vector<double> dydt(y.size());
  ode_->Derivatives(0.1, y, dydt);
  EXPECT_EQ(CountingBlock::outputCalls, before);
  EXPECT_EQ(dydt[last], 0.0) << "a held state stands still";
  if (last > 0) {
    y[0] = 5.0;
    ode_->Derivatives(0.1, y, dydt);
    EXPECT_EQ(CountingBlock::outputCalls, before + 1);
    EXPECT_EQ(seenByBlock[last], y_[last]) << "the block sees the held value, not the solver's";
    EXPECT_EQ(dydt[0], 1.0);
    EXPECT_EQ(dydt[last], 0.0);
  }
  ode_->ApplyHolds(y);
  EXPECT_EQ(y[last], y_[last]);

  // The root finder tracks only the signal left unmasked.
  ASSERT_NE(ode_->trackedRoots(), nullptr);
  EXPECT_EQ(*ode_->trackedRoots(), std::vector<int>{0});
  std::vector<double> g(1);
  ode_->Roots(0.1, y, g);
  EXPECT_EQ(g, std::vector<double>{y[0]});
  std::vector<double> seen(2);
  ode_->Seen(seen);
  EXPECT_EQ(seen, (std::vector<double>{y[0], 1.0})) << "the masked signal is seen as a constant";
}

// Without signals an interval needs no evaluation of its own: the solver's
// first request at its start is the only one there.
TEST_P(BlockOdeTest, AnIntervalOfABlockWithoutSignalsHoldsWithoutEvaluating) {
  const std::size_t last = y_.size() - 1;
  CountingBlock::Reset(y_, 0);
  CountingBlock::derivatives = [](std::span<const double> x, std::span<double> dx) {
    for (std::size_t i = 0; i < x.size(); ++i) dx[i] = 1.0;
  };
  CountingBlock::decide = [last](std::span<const double>, std::span<boolean_T> disabled) { disabled[last] = 1; };
  block_ = CountingBlock::Running();
  ode_ = std::make_unique<sim::BlockOde>(*block_, evaluations_);
  block_->SetMajorTimeStep(true);
  block_->Outputs();
  block_->SetMajorTimeStep(false);
  EXPECT_FALSE(ode_->BeginInterval(0.0, y_));
  EXPECT_EQ(Calls(), (std::vector<int>{1, 0, 0})) << "only the major step's mdlOutputs";

  std::vector<double> y = y_;
  y[last] = 99.0;
  std::vector<double> dydt(y.size());
  ode_->Derivatives(0.1, y, dydt);
  EXPECT_EQ(Calls(), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(dydt[last], 0.0) << "a held state stands still";
  ode_->Derivatives(0.1, y_, dydt);
  EXPECT_EQ(Calls(), (std::vector<int>{2, 1, 0})) << "the held value is the state evaluated";
}

TEST_P(BlockOdeTest, AFailedEvaluationIsNeverReused) {
  CountingBlock::failureText = "counting block: refused";
  EXPECT_THROW(ode_->Evaluate(0.0, y_), sim::BlockError);
  block_->ClearErrorStatus();
  CountingBlock::failureText = nullptr;
  ode_->Evaluate(0.0, y_);
  EXPECT_EQ(CountingBlock::outputCalls, 2);

  const std::size_t last = y_.size() - 1;
  CountingBlock::derivatives = [last](std::span<const double>, std::span<double> dx) {
    dx[last] = std::numeric_limits<double>::infinity();
  };
  ode_->Invalidate();
  try {
    ode_->Evaluate(0.5, y_);
    FAIL() << "an infinite derivative was accepted";
  } catch (const sim::SimulationError& error) {
    EXPECT_EQ(std::string(error.what()), "the derivative of continuous state " + std::to_string(last) +
                                             " is inf at t = 0.5");
  }
  EXPECT_FALSE(ode_->EvaluatedAt(y_));
  EXPECT_THROW(ode_->Evaluate(0.5, y_), sim::SimulationError);
  EXPECT_EQ(CountingBlock::derivativeCalls, 3);

  // The solver's request, whose derivatives go out in the pass of the test: refused alike, NaN too.
  CountingBlock::derivatives = [last](std::span<const double>, std::span<double> dx) {
    dx[last] = std::numeric_limits<double>::quiet_NaN();
  };
  std::vector<double> dydt(y_.size());
  try {
    ode_->Derivatives(0.75, y_, dydt);
    FAIL() << "a NaN derivative was accepted";
  } catch (const sim::SimulationError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("the derivative of continuous state " + std::to_string(last) + " is ", 0),
              0U)
        << error.what();
  }
  EXPECT_FALSE(ode_->EvaluatedAt(y_));
}

}  // namespace
