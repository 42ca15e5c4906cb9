// The package's exception types, for the bindings that raise one with attributes of its own.
#pragma once

#include <pybind11/pybind11.h>

namespace python_api {

// plantsim.TrimError: no equilibrium within the ranges; its `closest` is where the search ended.
pybind11::handle TrimErrorType();

}  // namespace python_api
