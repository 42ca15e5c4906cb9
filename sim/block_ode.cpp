// Minor-step evaluations of the block for the solver.
#include "sim/block_ode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "sim/errors.h"

namespace sim {

namespace {

// The loops over the states, for a length N fixed at compile time or, with
// N = 0, the given n. With a handful of states, a call of memcpy or memcmp
// and the loops' own counting cost as much as the work; fixed lengths unroll.
template <std::size_t N>
constexpr std::size_t Length(std::size_t n) {
  return N != 0 ? N : n;
}

template <std::size_t N>
void CopyStates(const double* from, double* to, std::size_t n) {
  std::memcpy(to, from, Length<N>(n) * sizeof(double));
}

// Bit for bit but where `held` is set; stages of a step mostly differ in
// one of the first states. The flags are read only where the states differ.
template <std::size_t N>
[[gnu::always_inline]] inline bool SameStates(const double* a, const double* b, const unsigned char* held,
                                              std::size_t n) {
  const auto same = [&](std::size_t i) {
    return std::bit_cast<std::uint64_t>(a[i]) == std::bit_cast<std::uint64_t>(b[i]) || held[i] != 0;
  };
  if constexpr (N != 0) {
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i) {
      if (!same(i)) return false;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      if (!same(i)) return false;
    }
  }
  return true;
}

// d - d is NaN exactly when d is infinite or NaN, else +0: one test for all
// of them, two states at a time. With `to`, d is copied there in the same pass.
template <std::size_t N>
[[gnu::always_inline]] inline bool AllFinite(const double* d, std::size_t n, double* to = nullptr) {
  using Pair = double __attribute__((vector_size(2 * sizeof(double))));
  Pair sum = {0.0, 0.0};
  const auto add = [&](std::size_t i) {
    Pair p;
    std::memcpy(&p, d + i, sizeof p);
    if (to != nullptr) std::memcpy(to + i, &p, sizeof p);
    sum += p - p;
  };
  std::size_t i = 0;
  if constexpr (N != 0) {
    [&]<std::size_t... I>(std::index_sequence<I...>) { (add(2 * I), ...); }(std::make_index_sequence<N / 2>{});
    i = N / 2 * 2;
  } else {
    for (; i + 1 < n; i += 2) add(i);
  }
  if (i < Length<N>(n)) {
    if (to != nullptr) to[i] = d[i];
    sum[0] += d[i] - d[i];
  }
  return sum[0] + sum[1] == 0.0;
}

}  // namespace

void ThrowBlockError(const char* status) { throw BlockError(status); }

BlockOde::BlockOde(host::BlockInstance& block, std::int64_t& derivativeEvaluations)
    : block_(block),
      minorSteps_(block.minorStepCalls()),
      derivativeEvaluations_(derivativeEvaluations),
      hasSignals_(!block.zeroCrossings().empty()),
      heldFlags_(block.states().size(), 0),
      heldValues_(block.states().size(), 0.0),
      mask_(static_cast<int>(block.zeroCrossings().size())),
      x_(block.states()),
      dx_(block.derivatives()),
      zc_(block.zeroCrossings()),
      ops_(OpsFor(block.states().size())) {
  held_.reserve(x_.size());
}

BlockOde::Ops BlockOde::OpsFor(std::size_t length) {
  constexpr auto ops = []<std::size_t... Ns>(std::index_sequence<Ns...>) {
    return std::array<Ops, sizeof...(Ns)>{
        Ops{&BlockOde::EvaluateAt<Ns>, &BlockOde::OutputsAt<Ns>, &BlockOde::EvaluatedAtFixed<Ns>,
            &BlockOde::DerivativesOf<Ns>, &BlockOde::RootsOf<Ns>}...};
  };
  static constexpr auto kTable = ops(std::make_index_sequence<17>{});  // [0]: any length
  return length < kTable.size() ? kTable[length] : kTable[0];
}

template <std::size_t N>
[[gnu::always_inline]] inline void BlockOde::OutputsAt(const double* y) {
  if (!cached_ || !SameStates<N>(y, x_.data(), heldFlags_.data(), x_.size())) Recompute<N>(y);
}

// The solver's request: mostly at a new state, so the evaluation there is
// inline, mdlOutputs and mdlDerivatives in one call of the block.
template <std::size_t N>
[[gnu::always_inline]] inline void BlockOde::EvaluateAt(double t, const double* y, double* dydt) {
  const std::size_t n = x_.size();
  if (!cached_ || !SameStates<N>(y, x_.data(), heldFlags_.data(), n)) {
    if (Length<N>(n) == 0) {
      Recompute<N>(y);  // no derivatives to compute
    } else {
      CopyStates<N>(y, x_.data(), n);
      ApplyHolds(x_.data());
      cached_ = false;
      derivativeEvaluations_ += minorSteps_.OutputsAndDerivatives() ? 1 : 0;
      CheckBlockStatus(block_);
      signalsReady_ = !hasSignals_;
      // The derivatives out in the pass of the finiteness test.
      if (dydt != nullptr) {
        FinishDerivatives<N>(t, dydt);
        return;
      }
      FinishDerivatives<N>(t);
    }
  } else if (!derivativesReady_) {
    ComputeDerivatives<N>(t);
  }
  if (dydt != nullptr) CopyStates<N>(dx_.data(), dydt, n);
}

// Out of line: the cached paths above stay short.
template <std::size_t N>
[[gnu::noinline]] void BlockOde::Recompute(const double* state) {
  CopyStates<N>(state, x_.data(), x_.size());
  ApplyHolds(x_.data());
  cached_ = false;
  block_.Outputs();
  CheckBlockStatus(block_);
  derivativesReady_ = x_.empty();
  signalsReady_ = !hasSignals_;
  cached_ = true;
}

// A failure here discards the whole evaluation, so that it is never reused.
template <std::size_t N>
[[gnu::noinline]] void BlockOde::ComputeDerivatives(double t) {
  cached_ = false;
  block_.Derivatives();
  ++derivativeEvaluations_;
  CheckBlockStatus(block_);
  FinishDerivatives<N>(t);
}

template <std::size_t N>
[[gnu::always_inline]] inline void BlockOde::FinishDerivatives(double t, double* copy) {
  double* const dx = dx_.data();
  // A held state stands still whatever the block computed for it.
  for (int i : held_) dx[static_cast<std::size_t>(i)] = 0.0;
  if (!AllFinite<N>(dx, x_.size(), copy)) [[unlikely]] ThrowNonFinite(t);
  derivativesReady_ = true;
  cached_ = true;
}

template <std::size_t N>
bool BlockOde::EvaluatedAtFixed(const double* y) {
  return cached_ && SameStates<N>(y, x_.data(), heldFlags_.data(), x_.size());
}

void BlockOde::ComputeSignals() {
  block_.ZeroCrossings();
  CheckBlockStatus(block_);
  signalsReady_ = true;
}

void BlockOde::ThrowNonFinite(double t) const {
  for (std::size_t i = 0; i < dx_.size(); ++i) {
    if (!std::isfinite(dx_[i])) {
      throw SimulationError("the derivative of continuous state " + std::to_string(i) + " is " +
                            FormatNumber(dx_[i]) + " at t = " + FormatNumber(t));
    }
  }
  throw SimulationError("a derivative is not finite at t = " + FormatNumber(t));
}

bool BlockOde::SameDerivativesAt(double t, std::span<const double> y) {
  Evaluate(t, y);
  return kept_.size() == dx_.size() && std::memcmp(kept_.data(), dx_.data(), dx_.size_bytes()) == 0;
}

bool BlockOde::BeginInterval(double t, std::span<const double> y) {
  for (int i : held_) heldFlags_[static_cast<std::size_t>(i)] = 0;
  held_.clear();
  // The mask needs the signals at y, and they come with the derivatives
  // there: a block may settle its disabled flags for the interval in its
  // mdlDerivatives (from decisions of the major step), and the holds are
  // read from them below. The solver's first request at a restart is then
  // that evaluation. Without signals nothing here needs an evaluation: the
  // solver asks for the derivatives at y itself when it restarts there.
  if (hasSignals_) {
    Evaluate(t, y);
    PrepareSignals();
  }
  const std::span<const boolean_T> disabled = block_.disabled();
  // Most intervals hold nothing: the flags are read eight at a time up to the first set one.
  std::size_t i = 0;
  for (std::uint64_t eight = 0; i + sizeof eight <= disabled.size(); i += sizeof eight) {
    std::memcpy(&eight, disabled.data() + i, sizeof eight);
    if (eight != 0) break;
  }
  for (; i < disabled.size(); ++i) {
    if (disabled[i] == 0) continue;
    held_.push_back(static_cast<int>(i));
    heldFlags_[i] = 1;
    heldValues_[i] = y[i];
    dx_[i] = 0.0;
  }
  return mask_.Update(zc_);
}

template <std::size_t N>
void BlockOde::DerivativesOf(OdeSystem& system, double t, std::span<const double> y, std::span<double> dydt) {
  static_cast<BlockOde&>(system).EvaluateAt<N>(t, y.data(), dydt.data());
}

template <std::size_t N>
void BlockOde::RootsOf(OdeSystem& system, double /*t*/, std::span<const double> y, std::span<double> g) {
  auto& ode = static_cast<BlockOde&>(system);
  ode.OutputsAt<N>(y.data());
  if (!ode.signalsReady_) ode.ComputeSignals();
  ode.mask_.Gather(ode.zc_, g);
}

void BlockOde::Derivatives(double t, std::span<const double> y, std::span<double> dydt) {
  (this->*ops_.evaluate)(t, y.data(), dydt.data());
}

void BlockOde::Roots(double t, std::span<const double> y, std::span<double> g) {
  EvaluateSignals(t, y);
  mask_.Gather(zc_, g);
}

}  // namespace sim
