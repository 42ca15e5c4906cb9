// What a run of a scenario takes from the block's registered layout: its input sources.
#pragma once

#include <memory>
#include <vector>

#include "scenario/scenario.h"
#include "sim/block_layout.h"
#include "sim/engine.h"

namespace scenario {

// One source per input element (ports in order, flattened), as the engine takes them.
std::vector<std::unique_ptr<sim::Source>> MakeInputs(const Scenario& scenario, const sim::BlockLayout& layout);

}  // namespace scenario
