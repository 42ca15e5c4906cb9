// Which zero-crossing signals the root finder sees, and departures from an exact zero.
//
// A signal a block holds at exactly zero (a rate at a held stop, a speed at
// rest, a decision that makes a signal constant 0) is no crossing, and shown
// to SUNDIALS it breaks the root finder, which also ignores a function that
// is zero at a restart and never reports it leaving zero. So a signal that is
// zero (or NaN) at a major step is masked until the next major step: the root
// finder sees a constant instead, and the engine itself watches for the
// signal leaving zero and ends the major step where it does.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace sim {

class ZeroCrossingMask {
 public:
  explicit ZeroCrossingMask(int count)
      : count_(static_cast<std::size_t>(count)), words_((static_cast<std::size_t>(count) + 63) / 64, 0) {
    indices_.reserve(count_);
    unmasked_.reserve(count_);
    for (int i = 0; i < count; ++i) unmasked_.push_back(i);
    nonzero_.assign(count_, ~std::uint64_t{0});
  }

  // Masks exactly the signals that are zero or NaN in `baseline`, the values
  // at a major step. Returns whether the masked set changed.
  bool Update(std::span<const double> baseline);

  // What the root finder sees: masked signals as the constant 1.
  void Apply(std::span<const double> signals, std::span<double> seen) const;
  // The signals that are not masked, in index order, and their values in `signals`
  // (into `tracked`, one for each).
  const std::vector<int>& unmasked() const { return unmasked_; }
  void Gather(std::span<const double> signals, std::span<double> tracked) const;
  // Whether Apply(signals) would give exactly the bits of `seen`.
  bool Sees(std::span<const double> signals, std::span<const double> seen) const;

  // The first masked signal that is neither zero nor NaN in `signals`; -1 if none.
  int FirstLeftZero(std::span<const double> signals) const;

  bool any() const { return !indices_.empty(); }

 private:
  bool masked(std::size_t i) const { return (words_[i / 64] >> (i % 64) & 1) != 0; }
  // Whether the signals that are zero or NaN in `baseline` are exactly the masked ones.
  bool SameSet(std::span<const double> baseline) const;

  std::size_t count_;
  std::vector<std::uint64_t> words_;  // bit i % 64 of word i / 64: signal i is masked
  std::vector<int> indices_;          // of the masked signals, rebuilt when the words change
  std::vector<int> unmasked_;         // of the others, with them
  std::vector<std::uint64_t> nonzero_;  // all ones for a signal not masked, else 0, with them
};

// The earliest time in (lo, hi] at which `leftZero` holds, to within
// `resolution`; `leftZero(hi)` holds and `leftZero(lo)` does not. Most
// departures happen right at lo (a restart lets a rate or a speed move), so
// the search widens a bracket from lo before it bisects. The result is the
// upper end of the final bracket, where the signal has left zero. It ends
// for any resolution, 0 included: then at two adjacent doubles.
double LocateDeparture(double lo, double hi, double resolution, const std::function<bool(double)>& leftZero);

}  // namespace sim
