// Durations measured during a run (each hit's lateness, each lockstep round
// trip), kept whole so that the end of the run can show their distribution.
#pragma once

#include <cstddef>
#include <vector>

namespace rig {

class TimingLog {
 public:
  void Add(double seconds);
  std::size_t count() const { return samples_.size(); }
  double largest() const { return largest_; }
  double mean() const { return samples_.empty() ? 0.0 : sum_ / static_cast<double>(samples_.size()); }
  // The q-quantile (0 <= q <= 1) by the nearest rank; 0 with no samples.
  double Quantile(double q) const;

 private:
  std::vector<double> samples_;
  double largest_ = 0.0;
  double sum_ = 0.0;
};

}  // namespace rig
