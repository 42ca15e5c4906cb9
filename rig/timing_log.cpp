// Summaries of measured durations.
#include "rig/timing_log.h"

#include <algorithm>
#include <cmath>

namespace rig {

// Keeps each duration beside a running sum and maximum, and finds quantiles on a copy, so that the
// samples stay in order of arrival.
void TimingLog::Add(double seconds) {
  largest_ = samples_.empty() ? seconds : std::max(largest_, seconds);
  sum_ += seconds;
  samples_.push_back(seconds);
}

double TimingLog::Quantile(double q) const {
  if (samples_.empty()) return 0.0;
  std::vector<double> sorted = samples_;
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  // With four samples, q = 0.5 gives rank 2, index 1; q = 0 gives rank 0, which the clamp raises
  // to the smallest sample.
  const std::size_t index = std::clamp<std::size_t>(rank, 1, sorted.size()) - 1;
  std::ranges::nth_element(sorted, sorted.begin() + static_cast<std::ptrdiff_t>(index));
  return sorted[index];
}

}  // namespace rig
