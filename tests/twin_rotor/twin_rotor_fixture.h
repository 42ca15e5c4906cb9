// A started TAVIRON instance driven method by method, with the root's task table chosen per test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "host/block_instance.h"
#include "tests/support/parameter_arrays.h"
#include "twin_rotor/taviron.h"

namespace testing_support {

class TwinRotorBlock : public ::testing::Test {
 protected:
  // Root with the block's two sample times as tasks 0 and 1, unless a test asks otherwise.
  void Prepare(std::initializer_list<double> parameters = {0.0, 0.0, 0.0, 0.0}, int rootCount = 2,
               std::array<int, 2> taskIds = {0, 1}) {
    block.SetParameters(Scalars(parameters));
    ASSERT_EQ(block.InitializeSizes(), nullptr);
    ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
    block.AllocateVectors();
    block.SetRootSampleTimes(rootCount, taskIds);
    ASSERT_EQ(block.Start(), nullptr);
    ASSERT_EQ(block.InitializeConditions(), nullptr);
  }

  // One mdlOutputs call; `hit` sets the flag of the block's fixed-in-minor-step task.
  void Outputs(bool major, bool hit) {
    block.SetMajorTimeStep(major);
    block.SetAllTaskHits(false);
    if (hit) block.SetTaskHit(block.record().sampleTimeTaskIDs[taviron::kFixedInMinorStep], true);
    block.Outputs();
  }
  void MajorStep() {
    Outputs(true, true);
    block.Update();
  }

  void SetCommands(double elevation, double azimuth) {
    block.input(taviron::rotor_e_cmd)[0] = elevation;
    block.input(taviron::rotor_a_cmd)[0] = azimuth;
  }

  double& state(taviron::State index) { return block.states()[static_cast<std::size_t>(index)]; }
  taviron::BlockSignals& signals() { return *taviron::Signals(&block.record()); }
  int32_T& intWork(taviron::DWork index) { return *block.dworkAs<int32_T>(index); }
  boolean_T& boolWork(taviron::DWork index) { return *block.dworkAs<boolean_T>(index); }

  host::BlockInstance block{taviron::kMethods};
};

}  // namespace testing_support
