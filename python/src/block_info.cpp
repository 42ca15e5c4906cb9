// plantsim.info(block): what a block registers, with the names, units and meanings of its description.
#include <pybind11/stl.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "python/src/arguments.h"
#include "python/src/bindings.h"
#include "python/src/scenario_values.h"
#include "scenario/block_registration.h"
#include "scenario/scenario_setup.h"

namespace py = pybind11;

namespace python_api {

namespace {

py::tuple SampleTimeOf(const sim::SampleTime& rate) { return py::make_tuple(rate.period, rate.offset); }

using Description = std::optional<scenario::BlockDescription>;
using Items = std::vector<scenario::NamedItem> scenario::BlockDescription::*;

// The description's entry `index` of `items`; none when it lists fewer.
const scenario::NamedItem* ItemOf(const Description& description, Items items, std::size_t index) {
  // The pointer leads into the description's own vector, so it holds only while that description
  // is neither reset nor destroyed. With two items listed, index 2 gives nullptr. The pointer to
  // member lets one lookup serve inputs, outputs and states.
  return description && index < ((*description).*items).size() ? &((*description).*items)[index] : nullptr;
}

// The item's name, unit and meaning as keys of `entry`, when the description names it.
void Describe(py::dict& entry, const scenario::NamedItem* item) {
  // Without an item the three keys are left out of the dict altogether, not set to None.
  if (item == nullptr) return;
  entry["name"] = item->name;
  entry["unit"] = item->unit;
  entry["meaning"] = item->meaning;
}

// The registration's ports set the length of the list, and the description only adds to the
// entries. A port the description does not reach still appears, with its width, data type and
// sample time.
py::list Ports(const Description& description, Items items, const std::vector<sim::PortLayout>& ports, bool inputs) {
  py::list list;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const scenario::NamedItem* item = ItemOf(description, items, i);
    py::dict port;
    Describe(port, item);
    port["width"] = ports[i].width;
    port["data_type"] = scenario::DataTypeName(ports[i].dataType);
    port["sample_time"] = SampleTimeOf(ports[i].sampleTime);
    // Output entries carry neither of these two keys. For an input, `range` is present even
    // without a description and is then None, the same as for a described input with no bounds.
    if (inputs) {
      port["direct_feedthrough"] = ports[i].directFeedThrough;
      // The commands that act, a trim's bounds; None: unbounded.
      port["range"] = item != nullptr && item->range
                          ? py::object(py::make_tuple(item->range->first, item->range->second))
                          : py::object(py::none());
    }
    list.append(port);
  }
  return list;
}

py::list DeadZones(const Description& description) {
  py::list zones;
  if (!description) return zones;
  for (const scenario::DeadZoneItem& zone : description->deadZones) {
    zones.append(py::dict(py::arg("name") = zone.name, py::arg("region") = zone.region,
                          py::arg("element") = zone.element, py::arg("inside") = zone.inside,
                          py::arg("outer") = zone.outer, py::arg("meaning") = zone.meaning));
  }
  return zones;
}

// Registers the block with its default parameters, checks its description against the resulting
// layout, then builds the dict from both. The layout decides how many parameters, ports and states
// are listed; the description supplies names and meanings where it has them.
py::dict Info(py::handle block, py::handle blockPath) {
  // A name, or the path of a module.
  const std::string reference = PyUnicode_Check(block.ptr()) ? TextOf(block, "block") : PathOf(block, "block").string();
  const scenario::RegisteredBlock registered = scenario::RegisterWithDefaults(reference, FoldersOf(blockPath));
  // A reference into `registered`, which therefore has to stay alive until the dict is complete.
  const sim::BlockLayout& layout = registered.layout;
  // A description that miscounts the registration would put its names on
  // the wrong items: the registration is then shown without it, as the
  // command shows it, and why.
  Description description = registered.block.description;
  // Stays None both when the description matches and when there is none; the `description` key
  // tells these two cases apart.
  py::object mismatch = py::none();
  try {
    // A mismatch arrives as a std::runtime_error and becomes text in the result. Exceptions of
    // other types leave the function.
    if (description) scenario::CheckAgainstDescription(*description, layout);
  } catch (const std::runtime_error& error) {
    mismatch = py::str(error.what());
    // Only the local copy is emptied, before any pointer into it is taken. Every later lookup then
    // behaves as if the block had no description, while the original in `registered` still
    // supplies the file's path.
    description.reset();
  }

  py::dict info;
  info["block"] = registered.block.library->name();
  info["module"] = registered.block.library->path().string();
  info["summary"] = description ? py::cast(description->summary) : py::none();
  // Read from the original, not from the local copy, so after a mismatch the summary is None but
  // the path of the offending file is still reported.
  info["description"] =
      registered.block.description ? py::cast(registered.block.description->file.string()) : py::none();
  info["description_mismatch"] = mismatch;
  py::list parameters;
  // One entry per registered parameter, in order. A block with three parameters and no usable
  // description gives three empty dicts, so the list's length is still the parameter count.
  for (int i = 0; i < layout.parameters; ++i) {
    py::dict parameter;
    if (description && static_cast<std::size_t>(i) < description->parameters.size()) {
      const scenario::ParameterItem& item = description->parameters[static_cast<std::size_t>(i)];
      parameter["name"] = item.name;
      parameter["default"] = item.defaultValue;
      parameter["meaning"] = item.meaning;
    }
    parameters.append(parameter);
  }
  info["parameters"] = parameters;
  // The member pointer selects which list of the description names these ports; the last argument
  // adds the keys that only inputs have.
  info["inputs"] = Ports(description, &scenario::BlockDescription::inputs, layout.inputs, true);
  info["outputs"] = Ports(description, &scenario::BlockDescription::outputs, layout.outputs, false);
  py::list states;
  // Only continuous states get entries of their own; discrete states are reported below as a
  // count. Without a description each entry is an empty dict.
  for (int i = 0; i < layout.continuousStates; ++i) {
    const scenario::NamedItem* item =
        ItemOf(description, &scenario::BlockDescription::states, static_cast<std::size_t>(i));
    py::dict state;
    Describe(state, item);
    // The magnitude over which the block's behaviour changes, the floor of the linearization's step.
    if (item != nullptr) state["scale"] = item->scale;
    states.append(state);
  }
  info["states"] = states;
  info["discrete_states"] = layout.discreteStates;
  py::list sampleTimes;
  for (const sim::SampleTime& rate : layout.sampleTimes) sampleTimes.append(SampleTimeOf(rate));
  info["sample_times"] = sampleTimes;
  info["zero_crossings"] = layout.zeroCrossings;
  py::list dwork;
  for (const sim::DWorkLayout& vector : layout.dwork) {
    py::dict entry;
    // An unnamed vector is reported as None, so a caller need not test for an empty string.
    entry["name"] = vector.name.empty() ? py::none() : py::cast(vector.name);
    entry["width"] = vector.width;
    entry["data_type"] = scenario::DataTypeName(vector.dataType);
    entry["usage"] = vector.discreteState ? "discrete state" : "work";
    dwork.append(entry);
  }
  info["dwork"] = dwork;
  // The layout's options are optional: None means that it holds none, which differs from a value
  // of 0.
  info["options"] = layout.options ? py::cast(*layout.options) : py::none();
  // Dead zones come from the description alone, so the list is empty both without one and after a
  // mismatch.
  info["dead_zones"] = DeadZones(description);
  return info;
}

}  // namespace

// `block_path` can be given by keyword only, as in info(block, block_path=folders). Left out, it
// is an empty tuple, which adds no folders of the caller's own.
void BindInfo(py::module_& module) {
  module.def("info", &Info, py::arg("block"), py::kw_only(), py::arg("block_path") = py::tuple(),
             R"(What a block registers with its default parameters, as a dict.

`block` is a block name, looked up in `block_path`, PLANTSIM_BLOCK_PATH and the
build's module folder, or the path of a module. The dict holds the module's
path, its summary, its description file (`description`; None when there is
none), its parameters (name, default, meaning), input and output ports (name,
unit, meaning, width, data type, sample time; for inputs direct feedthrough
and `range`, the commands that act as (lower, upper), None when unbounded),
continuous states (name, unit, meaning, `scale`), the counts of discrete
states and zero crossings, its sample times as (period, offset), its DWork
vectors, its options and `dead_zones` (name, region, element, inside, outer,
meaning). Ranges, scales and dead zones are what trim and linearize take
from the description. A description that does not match the registration is
not used: `description_mismatch` says why, and no names are given.)");
}

}  // namespace python_api
