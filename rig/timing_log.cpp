// Summaries of measured durations.
#include "rig/timing_log.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace rig {

double TimingLog::largest() const { return samples_.empty() ? 0.0 : *std::ranges::max_element(samples_); }

double TimingLog::mean() const {
  return samples_.empty() ? 0.0 : std::accumulate(samples_.begin(), samples_.end(), 0.0) / samples_.size();
}

double TimingLog::Quantile(double q) const {
  if (samples_.empty()) return 0.0;
  std::vector<double> sorted = samples_;
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  const std::size_t index = std::clamp<std::size_t>(rank, 1, sorted.size()) - 1;
  std::ranges::nth_element(sorted, sorted.begin() + static_cast<std::ptrdiff_t>(index));
  return sorted[index];
}

}  // namespace rig
