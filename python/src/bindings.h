// What each binding file adds to the compiled module _plantsim.
#pragma once

#include <pybind11/pybind11.h>

namespace python_api {

void BindErrors(pybind11::module_& module);        // errors.cpp
void BindResults(pybind11::module_& module);       // run_result.cpp
void BindInfo(pybind11::module_& module);          // block_info.cpp
void BindRun(pybind11::module_& module);           // run.cpp
void BindSimulation(pybind11::module_& module);    // simulation_binding.cpp
void BindClosedLoop(pybind11::module_& module);    // closed_loop.cpp
void BindLinearization(pybind11::module_& module); // linearization.cpp
void BindSweep(pybind11::module_& module);         // sweep.cpp

}  // namespace python_api
