// Zero-crossing masks and the location of a departure from zero.
#include "sim/zero_crossings.h"

#include <algorithm>

namespace sim {

namespace {

bool AtZero(double value) { return !(value > 0.0 || value < 0.0); }  // zero, -0 or NaN

}  // namespace

bool ZeroCrossingMask::Update(std::span<const double> baseline) {
  bool changed = false;
  indices_.clear();
  for (std::size_t i = 0; i < masked_.size(); ++i) {
    const char masked = AtZero(baseline[i]) ? 1 : 0;
    changed = changed || masked != masked_[i];
    masked_[i] = masked;
    if (masked) indices_.push_back(static_cast<int>(i));
  }
  return changed;
}

void ZeroCrossingMask::Apply(std::span<const double> signals, std::span<double> seen) const {
  std::copy(signals.begin(), signals.end(), seen.begin());
  for (int i : indices_) seen[static_cast<std::size_t>(i)] = 1.0;
}

int ZeroCrossingMask::FirstLeftZero(std::span<const double> signals) const {
  for (int i : indices_) {
    if (!AtZero(signals[static_cast<std::size_t>(i)])) return i;
  }
  return -1;
}

double LocateDeparture(double lo, double hi, double resolution, const std::function<bool(double)>& leftZero) {
  for (double width = resolution; lo + width < hi; width *= 8.0) {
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
