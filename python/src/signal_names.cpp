// Element names and units of a block's ports and states.
#include "python/src/signal_names.h"

#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <algorithm>

#include "scenario/message_text.h"

namespace python_api {

namespace {

SignalNames Elements(const std::vector<scenario::NamedItem>& ports, const std::vector<sim::PortLayout>& layout) {
  SignalNames elements;
  for (std::size_t p = 0; p < layout.size(); ++p) {
    const int width = layout[p].width;
    for (int i = 0; i < width; ++i) {
      elements.names.push_back(width == 1 ? ports.at(p).name : fmt::format("{}[{}]", ports.at(p).name, i));
      elements.units.push_back(ports.at(p).unit);
    }
  }
  return elements;
}

}  // namespace

SignalNames InputElements(const scenario::BlockDescription& description, const sim::BlockLayout& layout) {
  return Elements(description.inputs, layout.inputs);
}

SignalNames OutputElements(const scenario::BlockDescription& description, const sim::BlockLayout& layout) {
  return Elements(description.outputs, layout.outputs);
}

SignalNames States(const scenario::BlockDescription& description, const sim::BlockLayout& layout) {
  SignalNames states;
  const bool named = description.states.size() == static_cast<std::size_t>(layout.continuousStates);
  for (int i = 0; i < layout.continuousStates; ++i) {
    const auto index = static_cast<std::size_t>(i);
    states.names.push_back(named ? description.states[index].name : fmt::format("x{}", i));
    states.units.push_back(named ? description.states[index].unit : "");
  }
  return states;
}

std::size_t IndexOf(const SignalNames& signals, const std::string& name, const char* what) {
  const auto found = std::find(signals.names.begin(), signals.names.end(), name);
  if (found != signals.names.end()) return static_cast<std::size_t>(found - signals.names.begin());
  // Shown escaped: a NUL in the name would otherwise cut the message short.
  throw pybind11::key_error(
      fmt::format("no {} '{}' ({})", what, scenario::Shown(name), fmt::join(signals.names, ", ")));
}

}  // namespace python_api
