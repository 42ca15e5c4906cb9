// Instance storage: start, allocation failure at each allocation, and release.
#include "frame/instance_storage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame/zero_crossing.h"

namespace {

// Starts instance storage from a small layout, makes its allocations fail one by one, and checks
// what stays attached to the SimStruct before and after release. StartModelInstance fills the
// record and reports trouble through its error status; FreeModelData undoes whatever was attached.
// The allocation failure switch lies outside the record, so a test that sets it has to reset it
// with -1.
struct TestSignals {
  double values[3];
  unsigned char flags[2];
};

constexpr double kParams[2] = {0.0, 0.0};
// The 4 and the 2 are the numbers of memory entries and zero-crossing states that the start test
// reads back, and the braces hold the four checksum words.
const StorageLayout kLayout = {sizeof(TestSignals), 3, kParams, 4, 2, {11U, 22U, 33U, 44U}};

class InstanceStorage : public ::testing::Test {
 protected:
  void TearDown() override {
    // Resetting the switch keeps a countdown left by one test from failing allocations in the
    // next.
    FailModelAllocationAfter(-1);
    FreeModelData(&S);  // whatever a test left attached; leak checking sees the rest
  }
  SimStruct S{};
};

TEST_F(InstanceStorage, StartAttachesZeroedStorageAndHandsOverTheChecksum) {
  StartModelInstance(&S, kLayout);
  ASSERT_EQ(ssGetErrorStatus(&S), nullptr);
  const ModelData* data = GetModelData(&S);
  ASSERT_NE(data, nullptr);
  // The addresses are compared: the instance refers to the layout's parameters themselves, not to
  // a copy.
  EXPECT_EQ(data->ModelParams, kParams);
  TestSignals zero{};
  EXPECT_EQ(std::memcmp(data->BlockSignals, &zero, sizeof zero), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(data->NonContSignalMemory[i], 0.0);
  // The states start as uninitialized, not as 0, so that the first sample of a trigger cannot
  // count as a crossing.
  EXPECT_EQ(ssGetPrevZCSigState(&S)[0], ZcStateUninitialized);
  EXPECT_EQ(ssGetPrevZCSigState(&S)[1], ZcStateUninitialized);
  EXPECT_EQ(S.checksum[0], 11U);
  EXPECT_EQ(S.checksum[3], 44U);

  FreeModelData(&S);
  EXPECT_EQ(ssGetUserData(&S), nullptr);
  EXPECT_EQ(ssGetPrevZCSigState(&S), nullptr);
}

TEST_F(InstanceStorage, FixedStepSolverIsRefusedBeforeAnythingIsAllocated) {
  S.variableStepSolver = false;
  StartModelInstance(&S, kLayout);
  EXPECT_STREQ(ssGetErrorStatus(&S),
               "This Real-Time Workshop generated S-function cannot be used in a simulation with a solver type of "
               "fixed-step because this S-function was created from a model with solver type of variable-step "
               "solver and it has continuous time blocks. See the Solver page of the simulation parameters dialog.");
  EXPECT_EQ(ssGetUserData(&S), nullptr);
  EXPECT_EQ(S.checksum[0], 0U);
  FreeModelData(&S);  // nothing to release
  EXPECT_EQ(ssGetUserData(&S), nullptr);
}

// Allocation n fails: everything allocated before it stays attached, nothing
// after it exists, no checksum is handed over, and release frees the rest.
TEST_F(InstanceStorage, EachFailedAllocationKeepsWhatWasAttached) {
  // `failing` is the number of allocations that still succeed. With 2, the instance data and the
  // block signals exist, while the signal memory and the zero-crossing states do not.
  for (int failing = 0; failing < 4; ++failing) {
    SCOPED_TRACE(failing);
    // A fresh record for each round keeps the attachments and error status of one failure out of
    // the next.
    SimStruct record{};
    FailModelAllocationAfter(failing);
    StartModelInstance(&record, kLayout);
    FailModelAllocationAfter(-1);
    EXPECT_STREQ(ssGetErrorStatus(&record), "memory allocation error in RTW generated S-Function");
    EXPECT_EQ(record.checksum[0], 0U);
    const ModelData* data = GetModelData(&record);
    EXPECT_EQ(data != nullptr, failing > 0);
    if (data != nullptr) {
      EXPECT_EQ(data->BlockSignals != nullptr, failing > 1);
      EXPECT_EQ(data->ModelParams != nullptr, failing > 1);
      EXPECT_EQ(data->NonContSignalMemory != nullptr, failing > 2);
    }
    // The zero-crossing states are allocated last, so they are absent in all four rounds.
    EXPECT_EQ(ssGetPrevZCSigState(&record), nullptr);
    FreeModelData(&record);
    EXPECT_EQ(ssGetUserData(&record), nullptr);
  }
}

TEST_F(InstanceStorage, ReleaseWithoutStartAndTwiceDoesNothing) {
  FreeModelData(&S);
  EXPECT_EQ(ssGetUserData(&S), nullptr);
  StartModelInstance(&S, kLayout);
  FreeModelData(&S);
  // The first release clears the user data pointer, so the second finds nothing to free.
  FreeModelData(&S);
  EXPECT_EQ(ssGetUserData(&S), nullptr);
}

}  // namespace
