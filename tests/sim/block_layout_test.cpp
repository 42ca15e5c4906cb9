// A registered block's description, and the engine's hand-over of it to the caller before the block starts.
#include "sim/block_layout.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/block_instance.h"
#include "host/block_library.h"
#include "tests/sim/engine_support.h"
#include "tests/sim/test_block.h"
#include "tests/support/parameter_arrays.h"

namespace {

using namespace engine_testing;

// The description of a real module, field by field against what its README
// lists: a swapped pair (period and offset, usage, the two port lists) shows.
TEST(BlockLayout, DescribesTheTwinRotorAsItRegisters) {
  host::BlockInstance block(host::BlockLibrary::OpenByName("TAVIRON"));
  block.SetParameters(testing_support::Scalars({0.0, 0.0, 0.0, 0.0}));
  ASSERT_EQ(block.InitializeSizes(), nullptr);
  EXPECT_TRUE(sim::Describe(block).sampleTimes.empty());  // not set yet
  ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
  const sim::BlockLayout layout = sim::Describe(block);

  EXPECT_EQ(layout.parameters, 4);
  EXPECT_EQ(layout.continuousStates, 8);
  EXPECT_EQ(layout.discreteStates, 0);
  EXPECT_EQ(layout.zeroCrossings, 22);
  ASSERT_EQ(layout.inputs.size(), 2U);
  ASSERT_EQ(layout.outputs.size(), 4U);
  EXPECT_EQ(layout.inputElements(), 2U);
  EXPECT_EQ(layout.outputElements(), 4U);
  for (const sim::PortLayout& port : layout.inputs) {
    EXPECT_EQ(port.dataType, SS_DOUBLE);
    EXPECT_TRUE(port.directFeedThrough);
    EXPECT_EQ(port.sampleTime.period, 0.0);
    EXPECT_EQ(port.sampleTime.offset, 1.0);  // fixed in minor steps
  }
  for (const sim::PortLayout& port : layout.outputs) {
    EXPECT_FALSE(port.directFeedThrough);
    EXPECT_EQ(port.sampleTime.offset, 0.0);
  }
  ASSERT_EQ(layout.sampleTimeCount, 2);
  ASSERT_EQ(layout.sampleTimes.size(), 2U);
  EXPECT_EQ(layout.sampleTimes[1].period, 0.0);
  EXPECT_EQ(layout.sampleTimes[1].offset, 1.0);
  ASSERT_EQ(layout.dwork.size(), 15U);
  EXPECT_EQ(layout.dwork[0].name, "DWORK0");
  EXPECT_EQ(layout.dwork[0].width, 9);
  EXPECT_EQ(layout.dwork[0].dataType, SS_POINTER);
  EXPECT_EQ(layout.dwork[14].dataType, SS_BOOLEAN);
  EXPECT_FALSE(layout.dwork[14].discreteState);
  EXPECT_EQ(layout.options, 2304U);
}

// The caller sees the registration once, before the block starts, and may
// supply the sources there: x' = u with u = 2 from x(0) = 1.
TEST(BlockLayout, TheEngineHandsTheRegistrationOverOnceBeforeTheStart) {
  sim::BlockSetup setup = TestBlock::Setup(TestBlock::kFollow);
  int calls = 0;
  sim::BlockLayout seen;
  setup.registered = [&](const sim::BlockLayout& layout, std::vector<std::unique_ptr<sim::Source>>& inputs) {
    ++calls;
    seen = layout;
    for (std::size_t i = 0; i < layout.inputElements(); ++i) inputs.push_back(std::make_unique<Constant>(2.0));
  };
  Rows log;
  sim::Simulate(std::move(setup), Options(1.0), log);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(seen.inputs.size(), 1U);
  EXPECT_EQ(seen.outputs.at(0).width, 2);
  EXPECT_EQ(seen.continuousStates, 1);
  ASSERT_FALSE(log.rows.empty());
  EXPECT_EQ(log.rows.back().outputs[1], 2.0);
  EXPECT_NEAR(log.rows.back().states[0], 3.0, 1e-9);
}

// A caller that refuses the block ends the run there: the block never starts
// (no mdlTerminate follows), nothing is recorded, and the caller's own error
// reaches it unchanged.
TEST(BlockLayout, ARefusalAtTheHandOverEndsTheRunBeforeTheStart) {
  sim::BlockSetup setup = TestBlock::Setup(TestBlock::kDecay);
  setup.registered = [](const sim::BlockLayout&, std::vector<std::unique_ptr<sim::Source>>&) {
    throw std::runtime_error("the description lists 3 output ports");
  };
  Rows log;
  try {
    sim::Simulate(std::move(setup), Options(1.0), log);
    ADD_FAILURE() << "not refused";
  } catch (const sim::SimulationError& error) {
    ADD_FAILURE() << "wrapped: " << error.what();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the description lists 3 output ports");
  }
  EXPECT_EQ(TestBlock::terminations, 0);
  EXPECT_TRUE(log.rows.empty());
}

}  // namespace
