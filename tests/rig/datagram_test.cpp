// The datagram layout, byte for byte, and every reason a datagram cannot be read.
#include "rig/datagram.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Takes ints so that characters, decimal and hex values can stand in one list, which std::byte
// would not accept without casts. Each value has to lie in 0 to 255, because the cast keeps only
// the low eight bits.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> bytes;
  for (int v : values) bytes.push_back(static_cast<std::byte>(v));
  return bytes;
}

TEST(Datagram, LayoutIsLittleEndianWithA32ByteHeader) {
  // The eight bytes of the sequence all differ, so any wrong byte order shows. The doubles are
  // stored as their IEEE 754 bits, low byte first: 1.5 is 0x3FF8000000000000 and therefore ends in
  // F8 3F.
  const std::vector<std::byte> encoded =
      rig::Encode({rig::Kind::kCommands, 0x0102030405060708ULL, 1.5, rig::kWatchdogTripped, {-2.0}});
  const std::vector<std::byte> expected = Bytes({'P', 'S', 'R', 'G',                      // magic
                                                 1,   0,   2,   0,                        // version, kind
                                                 8,   7,   6,   5,   4, 3, 2,    1,       // sequence
                                                 0,   0,   0,   0,   0, 0, 0xF8, 0x3F,    // 1.5
                                                 1,   0,   0,   0,   1, 0, 0,    0,       // count, flags
                                                 0,   0,   0,   0,   0, 0, 0,    0xC0});  // -2.0
  EXPECT_EQ(encoded, expected);
}

TEST(Datagram, DecodesWhatItEncodesBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Values that a plain == would misjudge or a conversion through text could lose: a negative
  // zero, a NaN, a subnormal, and a time whose last bits matter.
  const rig::Datagram sent{rig::Kind::kMeasurements, 42, 0.1 + 0.2, 0, {-0.0, nan, 1e-310, 7.0}};
  const rig::Decoded got = rig::Decode(rig::Encode(sent));
  ASSERT_EQ(got.fault, rig::Fault::kNone);
  EXPECT_EQ(got.datagram.kind, sent.kind);
  EXPECT_EQ(got.datagram.sequence, 42U);
  EXPECT_EQ(got.datagram.time, sent.time);
  ASSERT_EQ(got.datagram.values.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    // Compared as bits because a NaN is unequal to itself and -0.0 equals 0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.datagram.values[i]), std::bit_cast<std::uint64_t>(sent.values[i]));
  }
}

TEST(Datagram, EveryFaultIsNamedByTheFirstCheckItFails) {
  const std::vector<std::byte> good = rig::Encode({rig::Kind::kCommands, 1, 0.0, 0, {1.0, 2.0}});
  // Changes one byte in a fresh copy of the good datagram, so a case differs from it in that byte
  // alone.
  const auto with = [&](std::size_t offset, int value) {
    std::vector<std::byte> bytes = good;
    bytes[offset] = static_cast<std::byte>(value);
    return bytes;
  };
  std::vector<std::byte> longer = good;
  longer.push_back(std::byte{0});
  // Byte 26 is the third of the little-endian count at offset 24, so a 1 there adds 65536 to the 2
  // already present.
  std::vector<std::byte> huge = with(26, 1);  // count 65538: beyond any block's
  // The good datagram is 48 bytes, a 32-byte header and two values. Five bytes are malformed,
  // while 20 bytes hold a readable start and count as a wrong size. A count of 3 would need 56
  // bytes.
  const struct {
    const char* what;
    std::vector<std::byte> bytes;
    rig::Fault fault;
  } cases[] = {
      {"empty", {}, rig::Fault::kMalformed},
      {"shorter than magic and version", std::vector<std::byte>(good.begin(), good.begin() + 5),
       rig::Fault::kMalformed},
      {"another magic", with(0, 'X'), rig::Fault::kMalformed},
      {"version 2", with(4, 2), rig::Fault::kVersion},
      {"version 256", with(5, 1), rig::Fault::kVersion},
      {"kind 0", with(6, 0), rig::Fault::kMalformed},
      {"kind 6", with(6, 6), rig::Fault::kMalformed},
      {"header cut short", std::vector<std::byte>(good.begin(), good.begin() + 20), rig::Fault::kSize},
      {"a value missing", std::vector<std::byte>(good.begin(), good.end() - 8), rig::Fault::kSize},
      {"a byte more", longer, rig::Fault::kSize},
      {"count beyond the limit", huge, rig::Fault::kSize},
      {"count 3 for 2 values", with(24, 3), rig::Fault::kSize},
  };
  for (const auto& c : cases) EXPECT_EQ(rig::Decode(c.bytes).fault, c.fault) << c.what;
  // The unchanged datagram has to decode, otherwise the faults above could come from the base
  // rather than from the change.
  EXPECT_EQ(rig::Decode(good).fault, rig::Fault::kNone);
}

}  // namespace
