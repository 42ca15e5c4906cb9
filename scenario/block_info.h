// `plantsim info BLOCK`: what a block registers, with the names of its description file.
#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>

namespace scenario {

// Registers the block (a name, looked up in `blockPath` and the trusted block
// path, or a module path) with its description's default parameters
// (RegisterWithDefaults) and prints ports, states, sample times, zero
// crossings, DWork vectors and parameters. Throws ScenarioError when the
// block cannot be loaded, sim::BlockError with the block's text when
// registration fails.
void PrintBlockInfo(std::ostream& out, const std::string& reference, std::span<const std::filesystem::path> blockPath);

}  // namespace scenario
