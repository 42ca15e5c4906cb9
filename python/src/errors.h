// The package's exception types, for the bindings that raise one with attributes of its own.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>

namespace python_api {

// plantsim.TrimError: no equilibrium within the ranges; its `closest` is where the search ended.
pybind11::handle TrimErrorType();

// Raises the exception that `raised` (the one being handled) becomes in
// Python, with `value` as its attribute `name`; one the package does not
// translate itself is raised again as it is.
[[noreturn]] void RaiseWithAttribute(std::exception_ptr raised, const char* name, const pybind11::object& value);

}  // namespace python_api
