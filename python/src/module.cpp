// The compiled part of the plantsim package: each binding file adds its part.
#include "python/src/bindings.h"

PYBIND11_MODULE(_plantsim, module) {
  module.doc() = "The plant-model blocks and the plantsim simulation engine.";
  python_api::BindErrors(module);
  python_api::BindResults(module);
  python_api::BindInfo(module);
  python_api::BindRun(module);
  python_api::BindSimulation(module);
  python_api::BindClosedLoop(module);
  python_api::BindLinearization(module);
  python_api::BindSweep(module);
}
