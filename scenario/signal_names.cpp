// Names of signal elements from a description and a registration.
#include "scenario/signal_names.h"

#include <fmt/format.h>

namespace scenario {

namespace {

// Builds parallel lists of names and units for the elements of a block's inputs, outputs and
// states. The registered layout alone decides how many entries there are, while the description
// only lends names and units, so a description that does not fit cannot change the number of
// entries.
SignalNames Elements(const std::vector<NamedItem>& ports, const std::vector<sim::PortLayout>& layout, char prefix) {
  SignalNames elements;
  for (std::size_t p = 0; p < layout.size(); ++p) {
    const PortName port = NameOfPort(ports, layout.size(), p, prefix);
    const int width = layout[p].width;
    for (int k = 0; k < width; ++k) {
      // A port "v" of width 3 gives v[0], v[1] and v[2]; at width 1 it gives plain v.
      elements.names.push_back(width == 1 ? port.name : fmt::format("{}[{}]", port.name, k));
      elements.units.push_back(port.unit);
    }
  }
  return elements;
}

}  // namespace

PortName NameOfPort(const std::vector<NamedItem>& items, std::size_t registered, std::size_t index, char prefix) {
  // All or nothing: two names listed for three registered inputs give u0, u1 and u2, not a mix.
  if (items.size() == registered && index < items.size()) return {items[index].name, items[index].unit};
  return {fmt::format("{}{}", prefix, index), ""};
}

SignalNames InputElements(const BlockDescription& description, const sim::BlockLayout& layout) {
  return Elements(description.inputs, layout.inputs, 'u');
}

SignalNames OutputElements(const BlockDescription& description, const sim::BlockLayout& layout) {
  return Elements(description.outputs, layout.outputs, 'y');
}

SignalNames StateElements(const BlockDescription& description, const sim::BlockLayout& layout) {
  SignalNames states;
  const auto count = static_cast<std::size_t>(layout.continuousStates);
  for (std::size_t i = 0; i < count; ++i) {
    const PortName state = NameOfPort(description.states, count, i, 'x');
    states.names.push_back(state.name);
    states.units.push_back(state.unit);
  }
  return states;
}

}  // namespace scenario
