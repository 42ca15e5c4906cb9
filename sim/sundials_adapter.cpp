// The callbacks, return-code checks and failure message of the SUNDIALS adapters.
#include "sim/sundials_adapter.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "sim/errors.h"

namespace sim::sundials {

// SUNDIALS calls Rhs and Roots from C code, which an exception must not unwind, so the guard
// stores it and returns -1 for Raise to rethrow later. TrackRoots sets how many values Roots
// writes, and RootsFound maps the integrator's results back to the system's own numbering.
template <class F>
int Callbacks::Guarded(F&& f) noexcept {
  try {
    f();
    return 0;
  } catch (...) {
    // The first exception is kept; one thrown before it is collected is dropped.
    if (!pending_) pending_ = std::current_exception();
    return -1;  // unrecoverable: the integrator returns at once
  }
}

int Callbacks::Rhs(double t, N_Vector y, N_Vector ydot, void* self) {
  auto* callbacks = static_cast<Callbacks*>(self);
  return callbacks->Guarded([&] { callbacks->functions_.derivatives(callbacks->system_, t, Elements(y), Elements(ydot)); });
}

int Callbacks::Roots(double t, N_Vector y, double* g, void* self) {
  auto* callbacks = static_cast<Callbacks*>(self);
  return callbacks->Guarded(
      [&] { callbacks->functions_.roots(callbacks->system_, t, Elements(y), {g, callbacks->trackedCount_}); });
}

int Callbacks::TrackRoots() {
  tracked_ = system_.trackedRoots();
  // A null list tracks every root function, whereas an empty list tracks none and gives 0.
  trackedCount_ = tracked_ != nullptr ? tracked_->size() : rootCount_;
  return static_cast<int>(trackedCount_);
}

void Callbacks::RootsFound(std::span<int> found) const {
  if (tracked_ == nullptr) {
    std::copy_n(rootInfo_.begin(), found.size(), found.begin());
    return;
  }
  std::fill(found.begin(), found.end(), 0);
  // With four functions, tracked indices {1, 3} and root info {0, -1} give {0, 0, 0, -1}.
  for (std::size_t k = 0; k < trackedCount_; ++k) found[static_cast<std::size_t>((*tracked_)[k])] = rootInfo_[k];
}

void Callbacks::Raise(int flag, const char* what) {
  // The exchange empties pending_ before throwing, so the next Check does not raise it again.
  if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
  double t = 0.0;
  const bool known = memory_ != nullptr && currentTime_(memory_, &t) == 0;  // ARK_SUCCESS, CV_SUCCESS
  std::string text = std::string(solver_) + " failed " + what;
  if (known) text += " at t = " + FormatNumber(t);
  text += log_.last().empty() ? " (SUNDIALS flag " + std::to_string(flag) + ")" : ": " + log_.last();
  throw SimulationError(text);
}

}  // namespace sim::sundials
