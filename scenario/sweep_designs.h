// The arithmetic behind a sweep's designs that must give the same bits on
// every platform: an exponential of its own (log-uniform draws) and the
// random-access permutation that places a Latin hypercube's samples in strata.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scenario {

// splitmix64: the next word of the stream whose state is `state`.
std::uint64_t SplitMix64(std::uint64_t& state);

// e^x for a finite x from exact scaling by powers of two and a fixed series,
// so that its bits never depend on the platform's math library.
double PortableExp(double x);

// A permutation of 0 .. size-1 for one grid point and one random key of a
// Latin hypercube: a six-round Feistel network on the smallest even number of
// bits (at least 2) that covers `size`, keyed through splitmix64 from the
// seed, the grid point and the key, and walked on until its value falls
// below `size`. Any entry is computed from its index alone, so no design
// holds its cases.
class StratumPermutation {
 public:
  StratumPermutation(std::size_t size, std::uint64_t seed, std::size_t gridPoint, std::size_t key);
  std::size_t operator()(std::size_t index) const;

 private:
  std::uint64_t Pass(std::uint64_t x) const;

  std::uint64_t size_;
  int halfBits_;
  std::uint64_t roundKeys_[6];
};

}  // namespace scenario
