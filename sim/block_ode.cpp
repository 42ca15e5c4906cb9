// Minor-step evaluations of the block for the solver.
#include "sim/block_ode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace sim {

namespace {

bool SameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

void CheckBlockStatus(const host::BlockInstance& block) {
  if (const char* status = block.errorStatus()) throw BlockError(status);
}

BlockOde::BlockOde(host::BlockInstance& block, std::int64_t& derivativeEvaluations)
    : block_(block),
      derivativeEvaluations_(derivativeEvaluations),
      hasSignals_(block.sizes().numNonsampledZCs > 0),
      heldValues_(block.states().size(), 0.0),
      mask_(static_cast<int>(block.zeroCrossings().size())),
      y_(block.states().size()),
      dx_(block.states().size()),
      zc_(block.zeroCrossings().size()) {}

void BlockOde::Evaluate(double t, std::span<const double> y) {
  std::span<double> x = block_.states();
  std::copy(y.begin(), y.end(), x.begin());
  ApplyHolds(x);
  if (cached_ && SameBits(x, y_)) return;

  std::copy(x.begin(), x.end(), y_.begin());
  cached_ = false;
  block_.Outputs();
  CheckBlockStatus(block_);
  if (!y_.empty()) {
    block_.Derivatives();
    ++derivativeEvaluations_;
    CheckBlockStatus(block_);
  }
  if (hasSignals_) {
    block_.ZeroCrossings();
    CheckBlockStatus(block_);
  }
  const std::span<const double> dx = block_.derivatives();
  std::copy(dx.begin(), dx.end(), dx_.begin());
  // A held state stands still whatever the block computed for it.
  for (int i : held_) dx_[static_cast<std::size_t>(i)] = 0.0;
  for (std::size_t i = 0; i < dx_.size(); ++i) {
    if (!std::isfinite(dx_[i])) {
      throw SimulationError("the derivative of continuous state " + std::to_string(i) + " is " +
                            FormatNumber(dx_[i]) + " at t = " + FormatNumber(t));
    }
  }
  const std::span<const double> zc = block_.zeroCrossings();
  std::copy(zc.begin(), zc.end(), zc_.begin());
  cached_ = true;
}

std::optional<std::vector<double>> BlockOde::SeenAt(std::span<const double> y) const {
  std::vector<double> x(y.begin(), y.end());
  ApplyHolds(x);
  if (!cached_ || !SameBits(x, y_)) return std::nullopt;
  return Seen();
}

std::vector<double> BlockOde::Seen() const {
  std::vector<double> seen(zc_.size());
  mask_.Apply(zc_, seen);
  return seen;
}

bool BlockOde::BeginInterval(double t, std::span<const double> y) {
  held_.clear();
  Evaluate(t, y);
  const std::span<const boolean_T> disabled = block_.disabled();
  for (std::size_t i = 0; i < disabled.size(); ++i) {
    if (disabled[i] == 0) continue;
    held_.push_back(static_cast<int>(i));
    heldValues_[i] = y[i];
    dx_[i] = 0.0;
  }
  return mask_.Update(zc_);
}

void BlockOde::ApplyHolds(std::span<double> y) const {
  for (int i : held_) y[static_cast<std::size_t>(i)] = heldValues_[static_cast<std::size_t>(i)];
}

void BlockOde::Derivatives(double t, std::span<const double> y, std::span<double> dydt) {
  Evaluate(t, y);
  std::copy(dx_.begin(), dx_.end(), dydt.begin());
}

void BlockOde::Roots(double t, std::span<const double> y, std::span<double> g) {
  Evaluate(t, y);
  mask_.Apply(zc_, g);
}

}  // namespace sim
