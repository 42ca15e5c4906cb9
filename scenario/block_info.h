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
// crossings, DWork vectors and parameters, then what trim and linearization
// take from the description: the input ranges, the state scales and the dead
// zones. Throws ScenarioError when the block cannot be loaded,
// sim::BlockError with the block's text when registration fails.
void PrintBlockInfo(std::ostream& out, const std::string& reference, std::span<const std::filesystem::path> blockPath);

// The same as one JSON object (`plantsim info --json`), with the keys and
// values of Python's plantsim.info: block, module, summary, parameters,
// inputs, outputs, states, discrete_states, sample_times as [period,
// offset], zero_crossings, dwork, options, each input's range ([lower,
// upper] or null), each state's scale, the dead zones, the description
// file and why it is not used (null when it is).
void PrintBlockInfoJson(std::ostream& out, const std::string& reference,
                        std::span<const std::filesystem::path> blockPath);

}  // namespace scenario
