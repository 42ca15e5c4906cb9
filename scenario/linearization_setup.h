// What a block's description file gives the linearization and trim of every front end.
#pragma once

#include <vector>

#include "scenario/block_description.h"
#include "sim/block_layout.h"
#include "sim/linearization.h"
#include "sim/trim.h"

namespace scenario {

// The description's data for the engine: each state's scale as its typical
// magnitude, each dead zone with its DWork found by name in `layout`
// (std::runtime_error naming the file when the block registers none of
// that name, or one that cannot hold a region).
sim::LinearizationOptions LinearizationOptionsOf(const BlockDescription& description, const sim::BlockLayout& layout,
                                                 bool outerSlope);

// The range of each input element (a port's range for each of its
// elements), unbounded where the description gives none: a trim's bounds.
std::vector<sim::Range> InputRangesOf(const BlockDescription& description);

}  // namespace scenario
