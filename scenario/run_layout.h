// What a run of a scenario takes from the block's registered layout: its input sources and CSV columns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scenario/block_description.h"
#include "scenario/scenario.h"
#include "sim/block_layout.h"
#include "sim/engine.h"

namespace scenario {

// One source per input element (ports in order, flattened), as the engine takes them.
std::vector<std::unique_ptr<sim::Source>> MakeInputs(const Scenario& scenario, const sim::BlockLayout& layout);

// The columns of the rows a run with `options` records: "time", every output
// element, every input element (with recordInputs), every continuous state
// (with recordStates), named as signal_names.h says.
std::vector<std::string> CsvColumns(const BlockDescription& description, const sim::BlockLayout& layout,
                                    const sim::SimulationOptions& options);

}  // namespace scenario
