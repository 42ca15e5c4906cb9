// Python's signal handlers run from the engine's progress hook.
#include "python/src/interrupts.h"

#include <Python.h>

#include <utility>

namespace py = pybind11;

namespace python_api {

void InterruptCheck::Attach(sim::SimulationOptions& options) {
  options.stopRequest = &stop_;
  options.progress = [this](double) { Check(); };
}

void InterruptCheck::Check() {
  if (pending_ || PyErr_CheckSignals() == 0) return;
  pending_.emplace();  // takes the handler's exception off the interpreter until the run has stopped
  stop_.store(true, std::memory_order_relaxed);
}

void InterruptCheck::RethrowPending() {
  if (!pending_) return;
  py::error_already_set error = std::move(*pending_);
  pending_.reset();
  stop_.store(false, std::memory_order_relaxed);
  throw error;
}

}  // namespace python_api
