// Bit patterns of the non-finite values and the tests on them.
#include "frame/non_finite.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace {

// Checks the bits that InitNonFinite writes into the shared infinity and NaN values, and then the
// predicates that classify them. Each test calls InitNonFinite itself, so neither depends on the
// other having run first.
TEST(NonFinite, InitialisationWritesTheExactPatternsAndIsRepeatable) {
  for (int round = 0; round < 2; ++round) {
    InitNonFinite(8);
    // Bits are compared because a NaN is unequal even to itself, and a comparison of values could
    // not tell one NaN pattern from another.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(RealInf), 0x7FF0000000000000ULL);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(RealMinusInf), 0xFFF0000000000000ULL);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(RealNaN), 0x7FFFFFFFFFFFFFFFULL);  // not the default quiet NaN
    EXPECT_EQ(std::bit_cast<std::uint32_t>(SingleInf), 0x7F800000U);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(SingleMinusInf), 0xFF800000U);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(SingleNaN), 0x7FFFFFFFU);
  }
}

TEST(NonFinite, TestsTellInfinitiesAndNaNsApart) {
  InitNonFinite(8);
  EXPECT_TRUE(IsRealInf(RealInf));
  EXPECT_TRUE(IsRealInf(RealMinusInf));
  EXPECT_FALSE(IsRealInf(RealNaN));
  EXPECT_FALSE(IsRealInf(0.0));
  EXPECT_FALSE(IsRealInf(std::numeric_limits<double>::max()));

  EXPECT_TRUE(IsRealNaN(RealNaN));
  // The library's quiet NaN has other bits than RealNaN, so the predicate has to accept NaNs in
  // general and not one pattern.
  EXPECT_TRUE(IsRealNaN(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(IsRealNaN(RealInf));
  EXPECT_FALSE(IsRealNaN(-0.0));

  EXPECT_TRUE(IsSingleInf(SingleInf));
  EXPECT_TRUE(IsSingleInf(SingleMinusInf));
  EXPECT_FALSE(IsSingleInf(SingleNaN));
  EXPECT_TRUE(IsSingleNaN(SingleNaN));
  EXPECT_FALSE(IsSingleNaN(SingleInf));
}

}  // namespace
