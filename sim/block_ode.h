// The block seen as an ODE by the solver: minor-step evaluations of its
// derivatives and zero-crossing signals, with held states and masked signals.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/block_instance.h"
#include "sim/solver.h"
#include "sim/zero_crossings.h"

namespace sim {

// Throws BlockError with the block's text if it set an error status.
void CheckBlockStatus(const host::BlockInstance& block);

class BlockOde final : public OdeSystem {
 public:
  BlockOde(host::BlockInstance& block, std::int64_t& derivativeEvaluations);

  int stateCount() const { return static_cast<int>(y_.size()); }
  int signalCount() const { return static_cast<int>(zc_.size()); }

  // One minor-step evaluation at y (held states forced first): mdlOutputs,
  // mdlDerivatives and, if the block has signals, mdlZeroCrossings. A block
  // cannot see time, so in minor steps its results depend on the state alone
  // until the next major step; the last evaluation is reused for the same state.
  void Evaluate(double t, std::span<const double> y);
  std::span<const double> derivatives() const { return dx_; }
  std::span<const double> signals() const { return zc_; }

  // After a major step: the block's decisions may have changed.
  void Invalidate() { cached_ = false; }
  // The signals the root finder saw at y, if the last evaluation was there.
  std::optional<std::vector<double>> SeenAt(std::span<const double> y) const;
  // The signals as the root finder sees them in the last evaluation.
  std::vector<double> Seen() const;

  // Starts an interval between major steps at y: evaluates there without
  // holds, then holds every state the block disabled at its value in y and
  // masks every signal that is exactly zero. Returns whether the mask changed.
  bool BeginInterval(double t, std::span<const double> y);
  // Forces the held states in y to their held values.
  void ApplyHolds(std::span<double> y) const;
  const ZeroCrossingMask& mask() const { return mask_; }

  void Derivatives(double t, std::span<const double> y, std::span<double> dydt) override;
  void Roots(double t, std::span<const double> y, std::span<double> g) override;

 private:
  host::BlockInstance& block_;
  std::int64_t& derivativeEvaluations_;
  bool hasSignals_;
  std::vector<int> held_;  // indices of the held states
  std::vector<double> heldValues_;
  ZeroCrossingMask mask_;
  // The last evaluation: its state (held states applied) and results.
  bool cached_ = false;
  std::vector<double> y_, dx_, zc_;
};

}  // namespace sim
