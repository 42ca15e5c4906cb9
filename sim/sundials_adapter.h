// What the SUNDIALS adapters share: the callbacks of their integrators into
// the system, the checks of SUNDIALS' return codes, and the failure message.
#pragma once

#include <cstddef>
#include <exception>
#include <span>
#include <string_view>
#include <vector>

#include <sundials/sundials_nvector.h>

#include "sim/solver.h"
#include "sim/sundials_handles.h"

namespace sim::sundials {

// Reads an integrator's current time (ERKStepGetCurrentTime, CVodeGetCurrentTime).
using CurrentTimeFn = int (*)(void* memory, double* t);

// One per integrator; its address is the integrator's user data. Both system
// functions may throw: the exception is carried across SUNDIALS' C frames and
// rethrown by the next Check.
class Callbacks {
 public:
  // `solver` names the solver in failure messages; `rootCount` is the system's number of root functions.
  Callbacks(OdeSystem& system, int rootCount, std::string_view solver, CurrentTimeFn currentTime)
      : system_(system),
        functions_(system.functions()),
        rootCount_(static_cast<std::size_t>(rootCount)),
        trackedCount_(rootCount_),
        rootInfo_(rootCount_),
        solver_(solver),
        currentTime_(currentTime) {}
  Callbacks(const Callbacks&) = delete;
  Callbacks& operator=(const Callbacks&) = delete;

  // The right-hand side and the root functions, for the integrator's create, init and root-init calls.
  static int Rhs(double t, N_Vector y, N_Vector ydot, void* self);
  static int Roots(double t, N_Vector y, double* g, void* self);

  // Takes the system's list of tracked root functions (OdeSystem::trackedRoots)
  // for the integrator's start or restart. Returns how many it tracks; where
  // that changed, the adapter gives the integrator the new number first.
  int TrackRoots();
  // The integrator's root information, one entry per tracked function, for RootInfo to fill.
  int* trackedRootInfo() { return rootInfo_.data(); }
  // From it, `found` for every root function of the system.
  void RootsFound(std::span<int> found) const;

  // The integrator whose time a failure message gives; until it is attached, none.
  void Attach(void* memory) { memory_ = memory; }
  // The error handler's user data (with ErrorLog::Handler), and cleared before each step
  // so that a failure gives that step's message.
  ErrorLog& log() { return log_; }

  // After every SUNDIALS call: rethrows what a callback threw, then a negative
  // flag is a failure.
  void Check(int flag, const char* what) {
    if (pending_ || flag < 0) [[unlikely]] Raise(flag, what);
  }

 private:
  // What Check throws: the callback's exception, else SimulationError:
  // "<solver> failed <what> at t = <t>: <SUNDIALS' message>".
  [[noreturn]] void Raise(int flag, const char* what);

  template <class F>
  int Guarded(F&& f) noexcept;

  OdeSystem& system_;
  OdeSystem::Functions functions_;
  std::size_t rootCount_;
  std::size_t trackedCount_;         // the values the root functions give the integrator
  const std::vector<int>* tracked_ = nullptr;  // their indices; null: all of them
  std::vector<int> rootInfo_;
  std::string_view solver_;
  CurrentTimeFn currentTime_;
  void* memory_ = nullptr;
  std::exception_ptr pending_;
  ErrorLog log_;
};

}  // namespace sim::sundials
