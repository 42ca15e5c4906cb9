// The rig's datagram protocol, version 1: one fixed little-endian layout for
// every datagram, a 32-byte header and then the values as IEEE doubles.
//
//   offset  size  field
//        0     4  magic, the bytes "PSRG"
//        4     2  version (u16), 1
//        6     2  kind (u16), a Kind below
//        8     8  sequence (u64): measurements, the hit index k; from a controller, its own
//                 counter, rising with every datagram it sends
//       16     8  time (f64): the rig time of the measurement (of the one a command answers)
//       24     4  count (u32) of values
//       28     4  flags (u32): measurements, kWatchdogTripped; otherwise 0
//       32  8*count  values (f64): measurements, every output element in port order;
//                 commands, every network-fed input element in port order
//
// docs/rig.md describes the exchange; this file is the layout's only copy in C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rig {

enum class Kind : std::uint16_t {
  kMeasurements = 1,  // rig -> controller, one per hit
  kCommands = 2,      // controller -> rig
  kHello = 3,         // controller -> rig, no values: "send me the measurements"
  kStop = 4,          // controller -> rig, no values: end the run here
  kEnd = 5,           // rig -> controller, no values: the run has ended at `time`
};

inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 32;
// No block of this project has more elements; anything longer is not ours.
inline constexpr std::uint32_t kMaxValues = 1024;
inline constexpr std::size_t kMaxDatagramSize = kHeaderSize + 8 * kMaxValues;
inline constexpr std::uint32_t kWatchdogTripped = 1;

struct Datagram {
  Kind kind = Kind::kMeasurements;
  std::uint64_t sequence = 0;
  double time = 0.0;
  std::uint32_t flags = 0;
  std::vector<double> values;
};

std::vector<std::byte> Encode(const Datagram& datagram);

// Why a datagram could not be read, from the first check it fails: not one of
// ours (too short for a header, another magic, an unknown kind), another
// version, or a length that is not the header's count of values.
enum class Fault { kNone, kMalformed, kVersion, kSize };

struct Decoded {
  Fault fault = Fault::kNone;
  Datagram datagram;  // when fault is kNone
};

Decoded Decode(std::span<const std::byte> bytes);

}  // namespace rig
