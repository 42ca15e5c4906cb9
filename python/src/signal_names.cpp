// Looking up a signal element by name.
#include "python/src/signal_names.h"

#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <algorithm>

#include "scenario/message_text.h"

namespace python_api {

std::size_t IndexOf(const SignalNames& signals, const std::string& name, const char* what) {
  const auto found = std::find(signals.names.begin(), signals.names.end(), name);
  if (found != signals.names.end()) return static_cast<std::size_t>(found - signals.names.begin());
  // Shown escaped: a NUL in the name would otherwise cut the message short.
  throw pybind11::key_error(
      fmt::format("no {} '{}' ({})", what, scenario::Shown(name), fmt::join(signals.names, ", ")));
}

}  // namespace python_api
