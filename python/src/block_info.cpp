// plantsim.info(block): what a block registers, with the names, units and meanings of its description.
#include <pybind11/stl.h>

#include "python/src/arguments.h"
#include "python/src/bindings.h"
#include "python/src/scenario_values.h"
#include "scenario/block_registration.h"

namespace py = pybind11;

namespace python_api {

namespace {

py::tuple SampleTimeOf(const sim::SampleTime& rate) { return py::make_tuple(rate.period, rate.offset); }

// The description's entry `index` of `items`, as keys of `entry`; nothing when it lists fewer.
void Describe(py::dict& entry, const std::optional<scenario::BlockDescription>& description,
              std::vector<scenario::NamedItem> scenario::BlockDescription::*items, std::size_t index) {
  if (!description || index >= ((*description).*items).size()) return;
  const scenario::NamedItem& item = ((*description).*items)[index];
  entry["name"] = item.name;
  entry["unit"] = item.unit;
  entry["meaning"] = item.meaning;
}

py::list Ports(const std::optional<scenario::BlockDescription>& description,
               std::vector<scenario::NamedItem> scenario::BlockDescription::*items,
               const std::vector<sim::PortLayout>& ports, bool inputs) {
  py::list list;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    py::dict port;
    Describe(port, description, items, i);
    port["width"] = ports[i].width;
    port["data_type"] = scenario::DataTypeName(ports[i].dataType);
    port["sample_time"] = SampleTimeOf(ports[i].sampleTime);
    if (inputs) port["direct_feedthrough"] = ports[i].directFeedThrough;
    list.append(port);
  }
  return list;
}

py::dict Info(py::handle block, py::handle blockPath) {
  // A name, or the path of a module.
  const std::string reference = PyUnicode_Check(block.ptr()) ? TextOf(block, "block") : PathOf(block, "block").string();
  const scenario::RegisteredBlock registered = scenario::RegisterWithDefaults(reference, FoldersOf(blockPath));
  const std::optional<scenario::BlockDescription>& description = registered.block.description;
  const sim::BlockLayout& layout = registered.layout;

  py::dict info;
  info["block"] = registered.block.library->name();
  info["module"] = registered.block.library->path().string();
  info["summary"] = description ? py::cast(description->summary) : py::none();
  py::list parameters;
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
  info["inputs"] = Ports(description, &scenario::BlockDescription::inputs, layout.inputs, true);
  info["outputs"] = Ports(description, &scenario::BlockDescription::outputs, layout.outputs, false);
  py::list states;
  for (int i = 0; i < layout.continuousStates; ++i) {
    py::dict state;
    Describe(state, description, &scenario::BlockDescription::states, static_cast<std::size_t>(i));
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
    entry["name"] = vector.name.empty() ? py::none() : py::cast(vector.name);
    entry["width"] = vector.width;
    entry["data_type"] = scenario::DataTypeName(vector.dataType);
    entry["usage"] = vector.discreteState ? "discrete state" : "work";
    dwork.append(entry);
  }
  info["dwork"] = dwork;
  info["options"] = layout.options ? py::cast(*layout.options) : py::none();
  return info;
}

}  // namespace

void BindInfo(py::module_& module) {
  module.def("info", &Info, py::arg("block"), py::kw_only(), py::arg("block_path") = py::tuple(),
             R"(What a block registers with its default parameters, as a dict.

`block` is a block name, looked up in `block_path`, PLANTSIM_BLOCK_PATH and the
build's module folder, or the path of a module. The dict holds the module's
path, its summary, its parameters (name, default, meaning), input and output
ports (name, unit, meaning, width, data type, sample time; direct feedthrough
for inputs), continuous states (name, unit, meaning), the counts of discrete
states and zero crossings, its sample times as (period, offset), its DWork
vectors and its options.)");
}

}  // namespace python_api
