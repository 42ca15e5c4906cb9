// Python values as scenario values, and scenarios made from a file or from keyword arguments.
//
// Every value reaches the scenario reader as the TOML value a scenario file
// would hold, set as the command's --set sets it, so that it is checked, and
// its faults are named, exactly as on the command line.
#pragma once

#include <pybind11/pybind11.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "scenario/scenario_setup.h"

namespace python_api {

// One dotted scenario key and its Python value: bool, int, float, str, a
// complex number, a mapping (a table), a list or tuple (an array), a NumPy
// scalar, or a NumPy array (a parameter table of its class, size and values,
// column by column).
using Override = std::pair<std::string, pybind11::handle>;

// The scenario file, with each override set on top of it in order.
scenario::PreparedScenario PrepareScenarioFile(const std::filesystem::path& path,
                                               const std::vector<Override>& overrides,
                                               const std::vector<std::filesystem::path>& blockPath);

// A scenario of the overrides alone; `name` stands for the file in messages,
// and relative paths are found from the working directory.
scenario::PreparedScenario PrepareScenarioOf(const std::string& name, const std::vector<Override>& overrides,
                                             const std::vector<std::filesystem::path>& blockPath);

// The overrides as the "key=value" texts of the command's --set, each value
// the exact TOML text of the value it stands for (a sweep reads its
// overrides as the command line gives them). A key holding '=' is refused.
std::vector<std::string> AssignmentsOf(const std::vector<Override>& overrides);

// The keyword arguments of a call, as overrides.
std::vector<Override> OverridesOf(const pybind11::kwargs& keywords);

// A str, a path-like object or a sequence of them: the folders of block_path.
std::vector<std::filesystem::path> FoldersOf(pybind11::handle folders);

}  // namespace python_api
