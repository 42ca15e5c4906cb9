// Both built block modules loaded side by side in one process, each instance with its own storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "arm_pendulum/peldrask.h"
#include "host/block_instance.h"
#include "host/block_library.h"
#include "tests/support/parameter_arrays.h"
#include "twin_rotor/taviron.h"

namespace {

using testing_support::Scalars;

// Loads the two block modules by name and runs three instances at once, two from one library and
// one from the other. Each goes through the host's start-up sequence, gets its own inputs and
// computes its outputs before a single result is read, so storage shared between instances would
// show up as a wrong value. Error reports and termination are then checked to stay with the
// instance they belong to.
void Start(host::BlockInstance& block, std::initializer_list<double> parameters) {
  block.SetParameters(Scalars(parameters));
  ASSERT_EQ(block.InitializeSizes(), nullptr);
  ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
  block.AllocateVectors();
  ASSERT_EQ(block.Start(), nullptr);
  ASSERT_EQ(block.InitializeConditions(), nullptr);
}

TEST(BlockModules, BothBlocksRunSideBySideWithIndependentInstances) {
  const auto armLibrary = host::BlockLibrary::OpenByName("PELDRASK");
  const auto rigLibrary = host::BlockLibrary::OpenByName("TAVIRON");
  host::BlockInstance arm(armLibrary);
  host::BlockInstance otherArm(armLibrary);
  host::BlockInstance rig(rigLibrary);
  Start(arm, {30.0, -90.0});
  Start(otherArm, {0.0, 0.0});
  Start(rig, {0.0, 0.0, 0.0, 0.0});

  arm.input(peldrask::motor_cmd)[0] = 2.0;
  otherArm.input(peldrask::motor_cmd)[0] = -3.0;
  rig.input(taviron::rotor_e_cmd)[0] = 5.0;
  rig.input(taviron::rotor_a_cmd)[0] = -4.0;
  // All three run before the first check: had the two arm instances shared signals, the later call
  // would have overwritten the earlier drive.
  arm.Outputs();
  otherArm.Outputs();
  rig.Outputs();

  // Repeats the conversion to radians and back, so the exact comparison meets the same roundings;
  // plain 30.0 might differ in the last bit.
  EXPECT_EQ(arm.output(peldrask::phi_a_deg_port)[0], peldrask::RAD2DEG * ((3.141592653589793 * 30.0) / 180.0));
  EXPECT_EQ(otherArm.output(peldrask::phi_a_deg_port)[0], 0.0);
  EXPECT_EQ(peldrask::Signals(&arm.record())->motor_drive, 2.0 * 10.8547);
  EXPECT_EQ(peldrask::Signals(&otherArm.record())->motor_drive, -3.0 * 10.8547);
  EXPECT_EQ(taviron::Signals(&rig.record())->drive_e, 5.0);
  EXPECT_EQ(taviron::Signals(&rig.record())->drive_a, -4.0);
  EXPECT_NE(arm.userData(), otherArm.userData());

  // The checksum identifies the block, not the instance: equal for both arms despite their
  // different parameters, different for the rig.
  const auto& armSum = arm.record().checksum;
  const auto& otherSum = otherArm.record().checksum;
  const auto& rigSum = rig.record().checksum;
  EXPECT_TRUE(std::equal(std::begin(armSum), std::end(armSum), std::begin(otherSum)));
  EXPECT_FALSE(std::equal(std::begin(armSum), std::end(armSum), std::begin(rigSum)));

  // The arm block has no zero-crossing method: the glue answers for it, and
  // only that instance sees the error.
  arm.ZeroCrossings();
  EXPECT_STREQ(arm.errorStatus(), "the block does not implement mdlZeroCrossings");
  otherArm.TimeOfNextVarHit();
  EXPECT_STREQ(otherArm.errorStatus(), "the block does not implement mdlGetTimeOfNextVarHit");
  rig.ZeroCrossings();
  EXPECT_EQ(rig.errorStatus(), nullptr);

  // Ending one instance leaves the others running on their own storage.
  arm.Terminate();
  EXPECT_EQ(arm.userData(), nullptr);
  // Inputs were not touched since the first call, so the same drives must come out again.
  otherArm.Outputs();
  rig.Outputs();
  EXPECT_EQ(peldrask::Signals(&otherArm.record())->motor_drive, -3.0 * 10.8547);
  EXPECT_EQ(taviron::Signals(&rig.record())->drive_a, -4.0);
}

}  // namespace
