// The names and units of a block's signals, element by element: the one rule
// that the CSV header, linearize, Python and Octave name ports and states by.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scenario/block_description.h"
#include "sim/block_layout.h"

namespace scenario {

// Ports in order, each element one entry: a port's name for a port of width
// one, NAME[k] for element k of a wider port. The names come from the
// description only where it lists every port (or state) the block registers;
// otherwise every one is unnamed: u0, u1, ... for input ports, y0, ... for
// output ports and x0, ... for states (NAME[k] as above), unit empty.
struct SignalNames {
  std::vector<std::string> names;
  std::vector<std::string> units;
};

SignalNames InputElements(const BlockDescription& description, const sim::BlockLayout& layout);
SignalNames OutputElements(const BlockDescription& description, const sim::BlockLayout& layout);
SignalNames StateElements(const BlockDescription& description, const sim::BlockLayout& layout);

// The name and unit of port `index` by the same rule (`prefix` 'u' or 'y').
struct PortName {
  std::string name;
  std::string unit;
};
PortName NameOfPort(const std::vector<NamedItem>& items, std::size_t registered, std::size_t index, char prefix);

}  // namespace scenario
