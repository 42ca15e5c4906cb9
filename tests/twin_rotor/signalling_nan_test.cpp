// A signalling NaN on TAVIRON's rotor commands is quieted by the conditioning's multiply, as IEEE arithmetic gives.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>

#include "host/block_instance.h"
#include "host/block_library.h"
#include "tests/support/parameter_arrays.h"
#include "twin_rotor/taviron.h"

namespace {

using namespace taviron;

std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Two signalling NaNs (quiet bit clear) and what quieting makes of them: the
// quiet bit set, sign and payload kept.
constexpr std::uint64_t kSignallingE = 0x7FF4000000000000;
constexpr std::uint64_t kQuietE = 0x7FFC000000000000;
constexpr std::uint64_t kSignallingA = 0x7FF0000000000001;
constexpr std::uint64_t kQuietA = 0x7FF8000000000001;

// The conditioning computes v = u * |s| with |s| = 1.0 for a NaN command, and
// that multiply quiets the NaN: drive_e and drive_a, the jump memory and the
// lag derivatives all hold the quiet NaN. A compiler that assumes no
// signalling NaNs folds u * 1.0 to u and lets the signalling bits through.
void ExpectQuietedCommands(host::BlockInstance& block) {
  block.SetParameters(testing_support::Scalars({0.0, 0.0, 0.0, 0.0}));
  ASSERT_EQ(block.InitializeSizes(), nullptr);
  ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
  block.AllocateVectors();
  const int_T tasks[2] = {0, 1};
  block.SetRootSampleTimes(2, tasks);
  ASSERT_EQ(block.Start(), nullptr);
  ASSERT_EQ(block.InitializeConditions(), nullptr);

  block.input(rotor_e_cmd)[0] = std::bit_cast<double>(kSignallingE);
  block.input(rotor_a_cmd)[0] = std::bit_cast<double>(kSignallingA);
  block.SetMajorTimeStep(true);
  block.SetAllTaskHits(true);
  block.Outputs();
  block.Derivatives();

  const BlockSignals& b = *Signals(&block.record());
  const double* memory = NonContMemory(&block.record());
  EXPECT_EQ(Bits(b.drive_e), kQuietE);
  EXPECT_EQ(Bits(b.drive_a), kQuietA);
  EXPECT_EQ(Bits(memory[kMemDriveE]), kQuietE);
  EXPECT_EQ(Bits(memory[kMemDriveA]), kQuietA);
  EXPECT_EQ(Bits(block.derivatives()[rotor_e_lag]), kQuietE);  // drive_e + -6.67 * 0.0
  EXPECT_EQ(Bits(block.derivatives()[rotor_a_lag]), kQuietA);
  EXPECT_TRUE(block.TakeSolverReset());

  // The same command again gives the same bits: no jump, no reset.
  block.Outputs();
  EXPECT_EQ(Bits(b.drive_e), kQuietE);
  EXPECT_FALSE(block.TakeSolverReset());
}

TEST(TwinRotorSignallingNaN, CommandsAreQuietedInTheLinkedBlock) {
  host::BlockInstance block{kMethods};
  ExpectQuietedCommands(block);
}

TEST(TwinRotorSignallingNaN, CommandsAreQuietedInTheBuiltModule) {
  host::BlockInstance block{host::BlockLibrary::OpenByName("TAVIRON")};
  ExpectQuietedCommands(block);
}

}  // namespace
