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

  // Calls `run`; when a signal handler stopped it, raises the handler's
  // exception in place of the engine's sim::Interrupted.
  template <class Run>
  decltype(auto) Guard(Run&& run) {
    try {
      return run();
    } catch (const sim::Interrupted&) {
      RethrowPending();
      throw;
    }
  }

 private:
  void Check();
  void RethrowPending();

  std::atomic<bool> stop_{false};
  std::optional<pybind11::error_already_set> pending_;
};

}  // namespace python_api
