// The block seen as an ODE by the solver: minor-step evaluations of its
// derivatives and zero-crossing signals, with held states and masked signals.
//
// The evaluation cache relies only on what frame/simstruc.h says a host may
// assume of a block (numbered there): no time (1) and no memory in minor steps
// (2) make an evaluation a function of the state until the next major step;
// the block's vectors keep their results (3); mdlOutputs comes first, the
// signals may follow later (4); everything may change at a major step (5).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/block_instance.h"
#include "sim/solver.h"
#include "sim/zero_crossings.h"

namespace sim {

[[noreturn]] void ThrowBlockError(const char* status);

// Throws BlockError with the block's text if it set an error status.
inline void CheckBlockStatus(const host::BlockInstance& block) {
  if (const char* status = block.errorStatus()) [[unlikely]] ThrowBlockError(status);
}

class BlockOde final : public OdeSystem {
 public:
  BlockOde(host::BlockInstance& block, std::int64_t& derivativeEvaluations);

  int stateCount() const { return static_cast<int>(x_.size()); }
  int signalCount() const { return static_cast<int>(zc_.size()); }

  // One minor-step evaluation at y (held states forced first): mdlOutputs and
  // mdlDerivatives. Until the next major step its results depend on the state
  // alone (assumptions 1, 2), so the last evaluation is reused for the same
  // state; they stay in the block's own derivative and signal vectors (3).
  void Evaluate(double t, std::span<const double> y) { (this->*ops_.evaluate)(t, y.data(), nullptr); }
  // The evaluation at y with the block's mdlZeroCrossings if it has signals,
  // and without mdlDerivatives. The solver asks for derivatives at every stage
  // of a step but for signals only at its end and in root searches, and the
  // engine for signals alone: each method of an evaluation runs once its
  // results are wanted, after that evaluation's mdlOutputs (4).
  void EvaluateSignals(double /*t*/, std::span<const double> y) {
    (this->*ops_.evaluateOutputs)(y.data());
    if (!signalsReady_) ComputeSignals();
  }
  std::span<const double> derivatives() const { return dx_; }
  // Of the last EvaluateSignals.
  std::span<const double> signals() const { return zc_; }

  // At a major step: the block's decisions and inputs may change (5).
  void Invalidate() { cached_ = false; }
  // Whether the last evaluation was at y (held states forced).
  bool EvaluatedAt(std::span<const double> y) { return (this->*ops_.evaluatedAt)(y.data()); }
  // Computes the signals of the last evaluation unless it has them. They stay
  // in the block's vector until its mdlZeroCrossings runs again (3), so
  // through the major step that follows, for Seen and SeesSame there.
  void PrepareSignals() {
    if (!signalsReady_) ComputeSignals();
  }
  // The signals the root finder sees in the last evaluation, into `seen`
  // (signalCount() values).
  void Seen(std::span<double> seen) {
    PrepareSignals();
    mask_.Apply(zc_, seen);
  }
  // Whether the root finder sees exactly `seen` in the last evaluation.
  bool SeesSame(std::span<const double> seen) const { return mask_.Sees(zc_, seen); }

  // The derivatives of the last request, kept before a major step (they stay
  // in the block's vector through it, 3) and compared, bit for bit, with
  // those at y after it: whether the solver would see the same there.
  void KeepDerivatives() { kept_.assign(dx_.begin(), dx_.end()); }
  bool SameDerivativesAt(double t, std::span<const double> y);

  // Starts an interval between major steps at y: for a block with signals,
  // evaluates the block there without holds (derivatives and signals), holds
  // every state the block disabled at its value in y and masks every signal
  // that is exactly zero. Returns whether the mask changed.
  bool BeginInterval(double t, std::span<const double> y);
  // Forces the held states in y to their held values.
  void ApplyHolds(std::span<double> y) const { ApplyHolds(y.data()); }
  const ZeroCrossingMask& mask() const { return mask_; }

  void Derivatives(double t, std::span<const double> y, std::span<double> dydt) override;
  // The signals the mask leaves to the root finder (the masked ones are
  // constants until the next interval, which starts with a restart when the
  // mask changes).
  void Roots(double t, std::span<const double> y, std::span<double> g) override;
  const std::vector<int>* trackedRoots() const override { return &mask_.unmasked(); }
  // Derivatives and Roots for the block's number of states.
  Functions functions() const override { return {ops_.derivatives, ops_.roots}; }

 private:
  // The state loops with their length fixed at compile time (N = 0: any
  // length), chosen once for the block. OutputsAt makes the last evaluation
  // the one at y; EvaluateAt adds its derivatives and copies them to dydt
  // unless it is null.
  template <std::size_t N>
  void OutputsAt(const double* y);
  template <std::size_t N>
  void EvaluateAt(double t, const double* y, double* dydt);
  template <std::size_t N>
  void Recompute(const double* state);
  template <std::size_t N>
  void ComputeDerivatives(double t);
  // After mdlDerivatives: holds and the finiteness test, the derivatives
  // copied to `copy` unless it is null; the evaluation is then complete.
  template <std::size_t N>
  void FinishDerivatives(double t, double* copy = nullptr);
  template <std::size_t N>
  bool EvaluatedAtFixed(const double* y);
  template <std::size_t N>
  static void DerivativesOf(OdeSystem& system, double t, std::span<const double> y, std::span<double> dydt);
  template <std::size_t N>
  static void RootsOf(OdeSystem& system, double t, std::span<const double> y, std::span<double> g);
  struct Ops {
    void (BlockOde::*evaluate)(double, const double*, double*);
    void (BlockOde::*evaluateOutputs)(const double*);
    bool (BlockOde::*evaluatedAt)(const double*);
    Function derivatives;
    Function roots;
  };
  static Ops OpsFor(std::size_t length);

  void ApplyHolds(double* y) const {
    for (int i : held_) y[static_cast<std::size_t>(i)] = heldValues_[static_cast<std::size_t>(i)];
  }
  void ComputeSignals();
  [[noreturn]] void ThrowNonFinite(double t) const;

  host::BlockInstance& block_;
  const host::BlockInstance::MinorStepCalls minorSteps_;  // the block runs as long as this object lives
  std::int64_t& derivativeEvaluations_;
  bool hasSignals_;
  std::vector<int> held_;  // indices of the held states
  // 1 for a held state: its value in x_ is the held one, whatever the solver
  // gives, so a state differing only there is the same evaluation.
  std::vector<unsigned char> heldFlags_;
  std::vector<double> heldValues_;
  ZeroCrossingMask mask_;
  // The block's vectors. x_ receives each evaluation's state (held states
  // applied) and, while it is cached, still holds it: nothing else writes the
  // states between major steps, and a major step invalidates first (5).
  std::span<double> x_, dx_;
  std::span<const double> zc_;
  bool cached_ = false;
  bool derivativesReady_ = false;  // of the cached evaluation
  bool signalsReady_ = false;
  std::vector<double> kept_;   // of KeepDerivatives
  Ops ops_;
};

}  // namespace sim
