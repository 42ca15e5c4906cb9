// Ctrl-C during a run: the engine asks Python for pending signals after each
// major step, and a signal handler that raised (KeyboardInterrupt) stops the
// run there; the handler's exception is raised again once the engine returns.
//
// Runs hold the GIL throughout (they call no other thread's code), so
// Python's handlers run only where the engine lets them, in its progress hook.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <optional>
#include <type_traits>

#include "sim/engine.h"

namespace python_api {

class InterruptCheck {
 public:
  InterruptCheck() = default;
  InterruptCheck(const InterruptCheck&) = delete;
  InterruptCheck& operator=(const InterruptCheck&) = delete;

  // Sets the options' progress hook and stop request to this object, which
  // must outlive every run made with them.
  void Attach(sim::SimulationOptions& options);

  // For work on threads of its own, which never call Python: runs Python's
  // signal handlers (the caller holds the GIL) and says whether one raised.
  // Its exception is kept, to be raised by RethrowPending once the work stopped.
  bool Interrupted() {
    Check();
    return pending_.has_value();
  }
  // Raises the kept exception, if any, and makes this object ready for the next run.
  void RethrowPending();

  // Calls `run`; when a signal handler stopped it, raises the handler's
  // exception in place of the engine's sim::Interrupted. A handler that
  // raised in the run's last step, where the engine no longer stops, has its
  // exception raised once the run has returned, as Python raises it after
  // any call.
  template <class Run>
  auto Guard(Run&& run) {
    try {
      if constexpr (std::is_void_v<decltype(run())>) {
        run();
        RethrowPending();
      } else {
        auto result = run();
        RethrowPending();
        return result;
      }
    } catch (const sim::Interrupted&) {
      RethrowPending();
      throw;
    }
  }

 private:
  void Check();

  std::atomic<bool> stop_{false};
  std::optional<pybind11::error_already_set> pending_;
};

}  // namespace python_api
