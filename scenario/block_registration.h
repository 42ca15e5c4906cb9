// A block registered with its description's default parameters: what `plantsim info` and the front ends show.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "frame/simstruc.h"
#include "scenario/block_loading.h"
#include "sim/block_layout.h"

namespace scenario {

struct RegisteredBlock {
  LoadedBlock block;
  sim::BlockLayout layout;  // sizes, ports and sample times
};

// Loads the block (a name, looked up in `blockPath` and the trusted block
// path, or a module path the user names) and registers it with its
// description's default parameters, sample times included. Throws
// ScenarioError when the block cannot be loaded, sim::BlockError with the
// block's text when registration fails.
RegisteredBlock RegisterWithDefaults(const std::string& reference, std::span<const std::filesystem::path> blockPath);

// "double", "int32", "boolean", ...: a registered port's or DWork vector's data type.
std::string DataTypeName(DTypeId id);

}  // namespace scenario
