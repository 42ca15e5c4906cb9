// Portable exponential and the Latin hypercube's strata permutation.
#include "scenario/sweep_designs.h"

#include <bit>
#include <cmath>

namespace scenario {

namespace {

// 2^k for k from -1022 to 1023, built from its bits: exact.
double PowerOfTwo(std::int64_t k) { return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52); }

// The splitmix64 finaliser: every input bit moves every output bit.
std::uint64_t Mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

std::uint64_t SplitMix64(std::uint64_t& state) { return Mix(state += 0x9E3779B97F4A7C15ULL); }

double PortableExp(double x) {
  if (x > 709.8) return HUGE_VAL;
  if (x < -745.2) return 0.0;
  // x = k ln 2 + r, |r| <= ln 2 / 2: ln 2 split so that k * kLn2High is exact.
  constexpr double kLn2High = 6.93147180369123816490e-01, kLn2Low = 1.90821492927058770002e-10;
  constexpr double kInverseLn2 = 1.44269504088896338700e+00;
  const double t = x * kInverseLn2;
  const auto k = static_cast<std::int64_t>(t + (t >= 0.0 ? 0.5 : -0.5));
  const double r = (x - static_cast<double>(k) * kLn2High) - static_cast<double>(k) * kLn2Low;
  // e^r by Taylor's series, Horner's way: 17 terms reach below the last bit for |r| <= 0.35.
  double series = 1.0;
  for (int n = 17; n >= 1; --n) series = 1.0 + series * r / static_cast<double>(n);
  // Scaled in two exact halves, so that neither factor leaves the normal range.
  const std::int64_t half = k / 2;
  return series * PowerOfTwo(half) * PowerOfTwo(k - half);
}

StratumPermutation::StratumPermutation(std::size_t size, std::uint64_t seed, std::size_t gridPoint, std::size_t key)
    : size_(size), halfBits_(1) {
  while ((std::uint64_t{1} << (2 * halfBits_)) < size_) ++halfBits_;
  std::uint64_t state = seed ^ (0xD1B54A32D192ED03ULL * (gridPoint + 1)) ^ (0x8CB92BA72F3D8DD7ULL * (key + 1));
  for (std::uint64_t& roundKey : roundKeys_) roundKey = SplitMix64(state);
}

std::uint64_t StratumPermutation::Pass(std::uint64_t x) const {
  const std::uint64_t mask = (std::uint64_t{1} << halfBits_) - 1;
  std::uint64_t left = x >> halfBits_, right = x & mask;
  for (const std::uint64_t roundKey : roundKeys_) {
    const std::uint64_t next = left ^ (Mix(right ^ roundKey) & mask);
    left = right;
    right = next;
  }
  return (left << halfBits_) | right;
}

std::size_t StratumPermutation::operator()(std::size_t index) const {
  // Cycle walking: the walk from an index below size_ comes back below it,
  // at most at the index itself, so the result is a permutation of 0 .. size-1.
  std::uint64_t x = index;
  do {
    x = Pass(x);
  } while (x >= size_);
  return static_cast<std::size_t>(x);
}

}  // namespace scenario
