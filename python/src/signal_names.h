// Looking up a signal by name among a block's signal elements (scenario/signal_names.h names them).
#pragma once

#include <cstddef>
#include <string>

#include "scenario/signal_names.h"

namespace python_api {

using scenario::SignalNames;

// The index of `name` among `signals`; a KeyError "no WHAT 'name' (the names)" otherwise.
std::size_t IndexOf(const SignalNames& signals, const std::string& name, const char* what);

}  // namespace python_api
