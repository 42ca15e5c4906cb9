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

#include <functional>
#include <span>
#include <vector>

namespace sim {

class ZeroCrossingMask {
 public:
  explicit ZeroCrossingMask(int count) : masked_(static_cast<std::size_t>(count), 0) {}

  // Masks exactly the signals that are zero or NaN in `baseline`, the values
  // at a major step. Returns whether the masked set changed.
  bool Update(std::span<const double> baseline);

  // What the root finder sees: masked signals as the constant 1.
  void Apply(std::span<const double> signals, std::span<double> seen) const;

  // The first masked signal that is neither zero nor NaN in `signals`; -1 if none.
  int FirstLeftZero(std::span<const double> signals) const;

  bool any() const { return !indices_.empty(); }

 private:
  std::vector<char> masked_;
  std::vector<int> indices_;  // of the masked signals
};

// The earliest time in (lo, hi] at which `leftZero` holds, to within
// `resolution`; `leftZero(hi)` holds and `leftZero(lo)` does not. Most
// departures happen right at lo (a restart lets a rate or a speed move), so
// the search widens a bracket from lo before it bisects. The result is the
// upper end of the final bracket, where the signal has left zero.
double LocateDeparture(double lo, double hi, double resolution, const std::function<bool(double)>& leftZero);

}  // namespace sim
