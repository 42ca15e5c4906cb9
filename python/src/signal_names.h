// The names and units of a block's signals element by element, from its description and registration.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scenario/block_description.h"
#include "sim/block_layout.h"

namespace python_api {

// Element by element, ports in order: a port's name for a port of width 1,
// "name[i]" for each element of a wider one (as the command's CSV columns).
struct SignalNames {
  std::vector<std::string> names;
  std::vector<std::string> units;
};

SignalNames InputElements(const scenario::BlockDescription& description, const sim::BlockLayout& layout);
SignalNames OutputElements(const scenario::BlockDescription& description, const sim::BlockLayout& layout);
// The continuous states; "xI" (unit empty) when the description does not list them all.
SignalNames States(const scenario::BlockDescription& description, const sim::BlockLayout& layout);

// The index of `name` among `signals`; a KeyError "no WHAT 'name' (the names)" otherwise.
std::size_t IndexOf(const SignalNames& signals, const std::string& name, const char* what);

}  // namespace python_api
