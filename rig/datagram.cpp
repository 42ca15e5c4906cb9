// Encoding and decoding the rig's datagrams, byte by byte, so that the layout
// is little-endian whatever the machine's own order.
#include "rig/datagram.h"

#include <bit>
#include <cstring>

namespace rig {

namespace {

// Writes and reads the rig's datagrams, with Put and Get moving integers out and in, lowest byte
// first. Encode appends the fields in the order whose offsets Decode reads, so the two must change
// together. Doubles travel as their 64-bit patterns; NaN and infinity pass through for the caller
// to judge.
constexpr unsigned char kMagic[4] = {'P', 'S', 'R', 'G'};

// Put(out, 0x0102, 2) appends 02, then 01; bits above the width asked for are dropped.
void Put(std::vector<std::byte>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

std::uint64_t Get(std::span<const std::byte> in, std::size_t offset, int bytes) {
  std::uint64_t value = 0;
  // The caller must have checked the length. Each byte is widened to 64 bits before the shift,
  // which reaches 56.
  for (int i = 0; i < bytes; ++i) value |= std::to_integer<std::uint64_t>(in[offset + i]) << (8 * i);
  return value;
}

bool KnownKind(std::uint64_t kind) { return kind >= 1 && kind <= 5; }

}  // namespace

std::vector<std::byte> Encode(const Datagram& datagram) {
  std::vector<std::byte> out;
  out.reserve(kHeaderSize + 8 * datagram.values.size());
  for (unsigned char c : kMagic) out.push_back(static_cast<std::byte>(c));
  Put(out, kVersion, 2);
  Put(out, static_cast<std::uint16_t>(datagram.kind), 2);
  Put(out, datagram.sequence, 8);
  Put(out, std::bit_cast<std::uint64_t>(datagram.time), 8);
  Put(out, datagram.values.size(), 4);
  Put(out, datagram.flags, 4);
  for (double value : datagram.values) Put(out, std::bit_cast<std::uint64_t>(value), 8);
  return out;
}

Decoded Decode(std::span<const std::byte> bytes) {
  Decoded decoded;
  // Eight bytes reach to the end of the kind, so another version is reported as such even when its
  // header is shorter than ours.
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 4) != 0) return {Fault::kMalformed, {}};
  if (Get(bytes, 4, 2) != kVersion) return {Fault::kVersion, {}};
  if (!KnownKind(Get(bytes, 6, 2))) return {Fault::kMalformed, {}};
  if (bytes.size() < kHeaderSize) return {Fault::kSize, {}};
  const std::uint64_t count = Get(bytes, 24, 4);
  // A count of 3 needs exactly 32 + 24 = 56 bytes. This bounds the resize and the reads below.
  if (count > kMaxValues || bytes.size() != kHeaderSize + 8 * count) return {Fault::kSize, {}};
  Datagram& d = decoded.datagram;
  d.kind = static_cast<Kind>(Get(bytes, 6, 2));
  d.sequence = Get(bytes, 8, 8);
  d.time = std::bit_cast<double>(Get(bytes, 16, 8));
  d.flags = static_cast<std::uint32_t>(Get(bytes, 28, 4));
  d.values.resize(count);
  for (std::size_t i = 0; i < count; ++i) d.values[i] = std::bit_cast<double>(Get(bytes, kHeaderSize + 8 * i, 8));
  return decoded;
}

}  // namespace rig
