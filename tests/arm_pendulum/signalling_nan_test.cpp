// A signalling NaN motor command on PELDRASK comes out quieted wherever IEEE arithmetic carries it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "arm_pendulum/peldrask.h"
#include "host/block_instance.h"
#include "host/block_library.h"
#include "tests/support/parameter_arrays.h"

namespace {

using namespace peldrask;

std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// A signalling NaN (quiet bit clear) and the same NaN quieted: sign and payload kept.
constexpr std::uint64_t kSignalling = 0x7FF4000000000000;
constexpr std::uint64_t kQuiet = 0x7FFC000000000000;

// The conditioning's v = u * |s| (|s| = 1.0 for a NaN) quiets the command
// and the gain multiplies the quiet NaN; from motor_drive it passes into both
// accelerations, their derivatives and, through the update, the delay's DWork.
// The finite terms they are added to leave the NaN as it is.
void ExpectQuietedCommand(host::BlockInstance& block) {
  block.SetParameters(testing_support::Scalars({0.0, 30.0}));
  ASSERT_EQ(block.InitializeSizes(), nullptr);
  ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
  block.AllocateVectors();  // no root table: every sample-time index hits at every call
  ASSERT_EQ(block.Start(), nullptr);
  ASSERT_EQ(block.InitializeConditions(), nullptr);

  block.input(motor_cmd)[0] = std::bit_cast<double>(kSignalling);
  block.Outputs();
  block.Update();
  block.Derivatives();

  const BlockSignals& b = *Signals(&block.record());
  EXPECT_EQ(Bits(b.motor_drive), kQuiet);
  EXPECT_EQ(Bits(NonContMemory(&block.record())[kMemMotorDrive]), kQuiet);
  EXPECT_EQ(Bits(b.accel_a), kQuiet);
  EXPECT_EQ(Bits(b.accel_p), kQuiet);
  EXPECT_EQ(Bits(block.derivatives()[phi_a_rate]), kQuiet);
  EXPECT_EQ(Bits(block.derivatives()[phi_p_rate]), kQuiet);
  EXPECT_EQ(Bits(*block.dworkAs<double>(kAccelPDelay)), kQuiet);
  EXPECT_EQ(block.output(phi_p_deg_port)[0], RAD2DEG * block.states()[phi_p]);  // the angles stay finite
}

TEST(ArmPendulumSignallingNaN, CommandIsQuietedInTheLinkedBlock) {
  host::BlockInstance block{kMethods};
  ExpectQuietedCommand(block);
}

TEST(ArmPendulumSignallingNaN, CommandIsQuietedInTheBuiltModule) {
  host::BlockInstance block{host::BlockLibrary::OpenByName("PELDRASK")};
  ExpectQuietedCommand(block);
}

}  // namespace
