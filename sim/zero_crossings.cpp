// Zero-crossing masks and the location of a departure from zero.
#include "sim/zero_crossings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

// Zero, -0 or NaN: !(value > 0 || value < 0), read from the bits, which
// costs less than two comparisons. Without the sign, zero is 0 and a NaN lies
// above infinity's bits; one unsigned comparison after subtracting 1 takes both.
bool AtZero(double value) {
  const auto magnitude = std::bit_cast<std::uint64_t>(value) & 0x7fff'ffff'ffff'ffffULL;
  return magnitude - 1 >= 0x7ff0'0000'0000'0000ULL;
}

}  // namespace

// Two signals at a time: a signal is neither zero nor NaN exactly when its
// magnitude compares above zero, and a vector comparison gives all ones there.
bool ZeroCrossingMask::SameSet(std::span<const double> baseline) const {
  using Pair = double __attribute__((vector_size(2 * sizeof(double))));
  using Lanes = std::int64_t __attribute__((vector_size(sizeof(Pair))));
  const Pair zero = {0.0, 0.0};
  Lanes differ = {0, 0};
  std::size_t i = 0;
#pragma GCC unroll 8
  for (; i + 1 < count_; i += 2) {
    Lanes bits;
    Lanes expected;
    std::memcpy(&bits, baseline.data() + i, sizeof bits);
    std::memcpy(&expected, nonzero_.data() + i, sizeof expected);
    bits &= std::numeric_limits<std::int64_t>::max();  // fabs of each lane
    Pair magnitude;
    std::memcpy(&magnitude, &bits, sizeof magnitude);
    differ |= (magnitude > zero) ^ expected;
  }
  if (i < count_) differ[0] |= static_cast<std::int64_t>(AtZero(baseline[i]) ? 0 : ~std::uint64_t{0}) ^
                                static_cast<std::int64_t>(nonzero_[i]);
  return (differ[0] | differ[1]) == 0;
}

bool ZeroCrossingMask::Update(std::span<const double> baseline) {
  // The set mostly stays as it is; only a change rebuilds the words and lists.
  if (SameSet(baseline)) return false;
  bool changed = false;
  for (std::size_t w = 0; w < words_.size(); ++w) {
    const std::size_t first = w * 64;
    const std::size_t end = std::min(count_, first + 64);
    // From the last signal down, so that signal first + k lands on bit k;
    // four at a time, as the loop's own counting costs as much as one test.
    const auto bit = [&](std::size_t i) { return static_cast<std::uint64_t>(AtZero(baseline[i])); };
    std::uint64_t word = 0;
    std::size_t i = end;
    for (; i >= first + 4; i -= 4) word = word << 4 | bit(i - 1) << 3 | bit(i - 2) << 2 | bit(i - 3) << 1 | bit(i - 4);
    for (; i > first; --i) word = word << 1 | bit(i - 1);
    changed |= word != words_[w];
    words_[w] = word;
  }
  if (changed) {
    indices_.clear();
    unmasked_.clear();
    for (std::size_t i = 0; i < count_; ++i) {
      (masked(i) ? indices_ : unmasked_).push_back(static_cast<int>(i));
      nonzero_[i] = masked(i) ? 0 : ~std::uint64_t{0};
    }
  }
  return changed;
}

void ZeroCrossingMask::Apply(std::span<const double> signals, std::span<double> seen) const {
  std::copy(signals.begin(), signals.end(), seen.begin());
  for (int i : indices_) seen[static_cast<std::size_t>(i)] = 1.0;
}

namespace {

// The root finder tests a sign change by the product of two values, which
// underflows to zero for values below about 1e-154 (a rate decaying towards
// rest): it then misses changes and can bracket a root outside its step. A
// value that small is given as the least magnitude whose products stay
// normal, with its sign; zero, the larger values and NaN pass unchanged.
constexpr double kLeastSeen = 0x1p-500;

double Seen(double value) {
  const double magnitude = std::fabs(value);
  return magnitude < kLeastSeen && magnitude > 0.0 ? std::copysign(kLeastSeen, value) : value;
}

using Pair = double __attribute__((vector_size(2 * sizeof(double))));
using Lanes = std::int64_t __attribute__((vector_size(sizeof(Pair))));

// A NaN in a lane whose magnitude is below kLeastSeen, zero included, else
// +0 (NaN itself compares false): the comparison's mask of all ones, read as
// a double, is a NaN, and one of zeros is +0. Summed over the values, a lane
// is NaN once one of them was that small, in additions the compiler keeps in
// the vector registers. One comparison only: the compiler moves the AND of
// two masks to integer registers, lane by lane.
Pair Small(Pair value) {
  Lanes bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits &= std::numeric_limits<std::int64_t>::max();  // fabs of each lane
  Pair magnitude;
  std::memcpy(&magnitude, &bits, sizeof magnitude);
  const Lanes small = magnitude < Pair{kLeastSeen, kLeastSeen};
  Pair flag;
  std::memcpy(&flag, &small, sizeof flag);
  return flag;
}

// Out of line, so that Gather itself needs no stack frame.
[[noreturn, gnu::noinline, gnu::cold]] void RefuseTracked(std::size_t tracked, std::size_t unmasked) {
  throw std::logic_error("the root finder tracks " + std::to_string(tracked) + " signals, the mask " +
                         std::to_string(unmasked));
}

}  // namespace

// Two at a time, as they are: values that small (or zero) are rare, and
// only a request with one among them goes over the values once more.
void ZeroCrossingMask::Gather(std::span<const double> signals, std::span<double> tracked) const {
  if (tracked.size() != unmasked_.size()) [[unlikely]]
    RefuseTracked(tracked.size(), unmasked_.size());
  const int* index = unmasked_.data();
  const double* in = signals.data();
  double* out = tracked.data();
  const std::size_t n = tracked.size();
  Pair small = {0.0, 0.0};
  std::size_t k = 0;
#pragma GCC unroll 8
  for (; k + 1 < n; k += 2) {
    const Pair value = {in[index[k]], in[index[k + 1]]};
    small += Small(value);
    std::memcpy(out + k, &value, sizeof value);
  }
  if (k < n) {
    out[k] = in[index[k]];
    small += Small(Pair{out[k], 1.0});
  }
  const double any = small[0] + small[1];
  if (any != any) [[unlikely]] {
    for (k = 0; k < n; ++k) out[k] = Seen(out[k]);
  }
}

bool ZeroCrossingMask::Sees(std::span<const double> signals, std::span<const double> seen) const {
  if (signals.size() != seen.size()) return false;
  for (std::size_t i = 0; i < signals.size(); ++i) {
    const double value = masked(i) ? 1.0 : signals[i];
    if (std::memcmp(&value, &seen[i], sizeof value) != 0) return false;
  }
  return true;
}

int ZeroCrossingMask::FirstLeftZero(std::span<const double> signals) const {
  for (int i : indices_) {
    if (!AtZero(signals[static_cast<std::size_t>(i)])) return i;
  }
  return -1;
}

double LocateDeparture(double lo, double hi, double resolution, const std::function<bool(double)>& leftZero) {
  // The first probe at least one double above lo: a resolution computed from
  // subnormal times can be 0, and a bracket that widens from 0 never moves.
  const double first = std::max(resolution, std::nextafter(lo, hi) - lo);
  for (double width = first; lo + width < hi; width *= 8.0) {
    const double probe = lo + width;
    if (leftZero(probe)) {
      hi = probe;
      break;
    }
    lo = probe;
  }
  while (hi - lo > resolution) {
    const double mid = lo + 0.5 * (hi - lo);
    if (mid <= lo || mid >= hi) break;  // no double between them
    if (leftZero(mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

}  // namespace sim
