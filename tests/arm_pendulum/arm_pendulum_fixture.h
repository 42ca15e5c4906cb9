// A started PELDRASK instance driven method by method, with the root's task table chosen per test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "arm_pendulum/peldrask.h"
#include "host/block_instance.h"
#include "tests/support/parameter_arrays.h"

namespace testing_support {

// Equal bit patterns: tells -0.0 from 0.0 and accepts a NaN that kept its bits.
inline ::testing::AssertionResult SameBits(double actual, double expected) {
  if (std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << ::testing::PrintToString(actual) << " is not bit for bit "
                                       << ::testing::PrintToString(expected);
}

class ArmPendulumBlock : public ::testing::Test {
 protected:
  // The root table defaults to none at all, so every sample-time index hits at every call.
  void Prepare(double phiAInit = 0.0, double phiPInit = 0.0) {
    block.SetParameters(Scalars({phiAInit, phiPInit}));
    ASSERT_EQ(block.InitializeSizes(), nullptr);
    ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
    block.AllocateVectors();
    ASSERT_EQ(block.Start(), nullptr);
    ASSERT_EQ(block.InitializeConditions(), nullptr);
  }

  // A root whose tasks 0 to 3 are the block's four sample times.
  void UseFullRoot() {
    const std::array<int_T, 4> tasks = {0, 1, 2, 3};
    block.SetRootSampleTimes(4, tasks);
  }

  // One mdlOutputs call with the flags of the given root tasks set.
  void Outputs(bool major, std::span<const int_T> hitTasks) {
    block.SetMajorTimeStep(major);
    block.SetAllTaskHits(false);
    for (int_T task : hitTasks) block.SetTaskHit(task, true);
    block.Outputs();
  }
  void Outputs(bool major, std::initializer_list<int_T> hitTasks) {
    Outputs(major, std::span<const int_T>(hitTasks.begin(), hitTasks.size()));
  }

  double& state(peldrask::State index) { return block.states()[static_cast<std::size_t>(index)]; }
  double& command() { return block.input(peldrask::motor_cmd)[0]; }
  double& delayed() { return *block.dworkAs<double>(peldrask::kAccelPDelay); }
  peldrask::BlockSignals& signals() { return *peldrask::Signals(&block.record()); }
  double* memory() { return NonContMemory(&block.record()); }

  host::BlockInstance block{peldrask::kMethods};
};

}  // namespace testing_support
