// The description's dead zones, state scales and input ranges, as linearization and trim take them.
#include "scenario/linearization_setup.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace scenario {

// Scales and dead zones keep the description's order. A dead zone refers to its DWork by position,
// so the result belongs to the layout passed in and not to another one.
sim::LinearizationOptions LinearizationOptionsOf(const BlockDescription& description, const sim::BlockLayout& layout,
                                                 bool outerSlope) {
  sim::LinearizationOptions options;
  for (const NamedItem& state : description.states) options.stateScales.push_back(state.scale);
  options.outerSlope = outerSlope;
  for (const DeadZoneItem& zone : description.deadZones) {
    const auto dwork = std::find_if(layout.dwork.begin(), layout.dwork.end(),
                                    [&](const sim::DWorkLayout& d) { return d.name == zone.region; });
    // Always throws, so the checks below run in sequence and each may rely on the ones before it.
    const auto refuse = [&](std::string_view why) {
      throw std::runtime_error(fmt::format("{}: the dead zone '{}' names the DWork '{}', {}", description.file.string(),
                                           zone.name, zone.region, why));
    };
    // Has to come first: the later checks dereference the iterator.
    if (dwork == layout.dwork.end()) refuse("which the block does not register");
    // Elements count from zero, so a width of 3 accepts 2 and refuses 3.
    if (zone.element >= dwork->width) refuse(fmt::format("which has no element {}", zone.element));
    if (dwork->dataType == SS_DOUBLE || dwork->dataType == SS_SINGLE || dwork->dataType == SS_POINTER) {
      refuse("which holds no integer region");
    }
    // The iterator difference is the index in layout.dwork: a match on the third entry gives 2.
    options.deadZones.push_back(
        {zone.name, static_cast<int>(dwork - layout.dwork.begin()), zone.element, zone.inside, zone.outer});
  }
  return options;
}

std::vector<sim::Range> InputRangesOf(const BlockDescription& description) {
  std::vector<sim::Range> ranges;
  for (const NamedItem& port : description.inputs) {
    // Flattens ports into elements: a port of width 3 with a range adds three equal entries, so
    // later ports shift by three.
    for (int k = 0; k < port.width; ++k) {
      ranges.push_back(port.range ? sim::Range{port.range->first, port.range->second} : sim::Range{});
    }
  }
  return ranges;
}

}  // namespace scenario
