// `plantsim info BLOCK`: what a block registers, with the names of its description file.
#pragma once

#include <ostream>
#include <string>

namespace cli {

// Registers the block (with its description's default parameters) through a
// host::BlockInstance and prints ports, states, sample times, zero crossings,
// DWork vectors and parameters. Throws sim::BlockError with the block's text
// when registration fails.
void PrintBlockInfo(std::ostream& out, const std::string& reference);

}  // namespace cli
