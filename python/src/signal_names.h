// Looking up a signal by name among a block's signal elements (scenario/signal_names.h names them),
// and reading one value per element, in their order.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <vector>

#include "scenario/signal_names.h"

namespace python_api {

using scenario::SignalNames;

// The index of `name` among `signals`; a KeyError "no WHAT 'name' (the names)" otherwise.
std::size_t IndexOf(const SignalNames& signals, const std::string& name, const char* what);

// `given` as one real number per element of `signals`, in their order: a list, a tuple (any sequence
// but a text) or a 1-d NumPy array. Otherwise a TypeError (another type) or ValueError (another shape)
// "EXPECTED, not ..."; another count is a ValueError "ARGUMENT: n WHAT values given, the block has m
// (the names)", and an element no real number a TypeError naming it ("WHAT 'name'").
std::vector<double> ValuesInOrder(pybind11::handle given, const SignalNames& signals, const std::string& expected,
                                  const std::string& argument, const char* what);

}  // namespace python_api
