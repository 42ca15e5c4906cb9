// Printing what a block registers.
#include "scenario/block_info.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "scenario/block_registration.h"
#include "scenario/json_writer.h"
#include "scenario/scenario_setup.h"
#include "sim/block_layout.h"

namespace scenario {

namespace {

// Registers a block with its default parameters and writes what it registered, as text or as JSON.
// Both printers begin with Register, which pairs the registration with the description and drops
// the description when the two disagree. From then on the registered layout decides how many
// ports, states and parameters there are, and the description supplies names, units and limits,
// looked up by index. Ranges, scales and dead zones come from the description alone, so they
// disappear with it.
std::string RateName(double period, double offset) {
  if (period == CONTINUOUS_SAMPLE_TIME) {
    return offset == FIXED_IN_MINOR_STEP_OFFSET ? "continuous, fixed in minor steps" : "continuous";
  }
  return offset == 0.0 ? fmt::format("discrete, every {} s", period)
                       : fmt::format("discrete, every {} s from {} s", period, offset);
}

// The member pointer picks which list to search, so inputs, outputs and states share one lookup.
// Returns null without a description or past the end of the list. The result points into the
// description and is valid while that object lives unchanged.
const NamedItem* Item(const std::optional<BlockDescription>& description,
                      std::vector<NamedItem> BlockDescription::*list, int index) {
  if (!description) return nullptr;
  const auto& items = (*description).*list;
  return static_cast<std::size_t>(index) < items.size() ? &items[static_cast<std::size_t>(index)] : nullptr;
}

// The registration with the description whose names it is shown with. A
// description that miscounts the registration would put its names on the
// wrong items: the registration is then shown without them.
struct ShownBlock {
  RegisteredBlock registered;
  // The copy that names are taken from. Register may clear it, while registered.block.description
  // stays, so the JSON can still give the file's path.
  std::optional<BlockDescription> description;
  std::string mismatch;  // why the description is not used, or empty
};

ShownBlock Register(const std::string& reference, std::span<const std::filesystem::path> blockPath) {
  // Outside the try block on purpose of control flow: a block that fails to load or register ends
  // the command, whereas a mismatch below merely costs the names.
  ShownBlock shown{RegisterWithDefaults(reference, blockPath), std::nullopt, {}};
  shown.description = shown.registered.block.description;
  try {
    if (shown.description) CheckAgainstDescription(*shown.description, shown.registered.layout);
  } catch (const std::runtime_error& error) {
    shown.mismatch = error.what();
    // With the description gone, later code needs a single test for whether names can be shown.
    shown.description.reset();
  }
  return shown;
}

// Bounds of -2.5 and 2.5 give "-2.5 … 2.5".
std::string RangeText(const NamedItem& input) {
  return input.range ? fmt::format("{} … {}", input.range->first, input.range->second) : "unbounded";
}

// What trim and linearization take from the description: the input ranges,
// the state scales and the dead zones.
void PrintDescribedLimits(std::ostream& out, const BlockDescription& description) {
  // Counts here come from the description's own lists, not from the layout, because the caller
  // passes a description only after it has matched the registration.
  fmt::print(out, "\ninput ranges (the commands that act, a trim's bounds): {}\n", description.inputs.size());
  for (std::size_t i = 0; i < description.inputs.size(); ++i) {
    // The name is padded to 14 characters but not cut, so a longer one pushes the rest of its line
    // to the right.
    fmt::print(out, "  {:2}  {:<14} {}\n", i, description.inputs[i].name, RangeText(description.inputs[i]));
  }
  fmt::print(out, "\nstate scales (the floor of the linearization's step): {}\n", description.states.size());
  for (std::size_t i = 0; i < description.states.size(); ++i) {
    fmt::print(out, "  {:2}  {:<14} {}\n", i, description.states[i].name, description.states[i].scale);
  }
  fmt::print(out, "\ndead zones: {}\n", description.deadZones.size());
  // The heading uses the same column widths as the rows below; change both together.
  if (!description.deadZones.empty())
    fmt::print(out, "  {:>2}  {:<10} {:<12} {:>6}  {:>5}  {}\n", "#", "name", "region", "inside", "outer", "meaning");
  for (std::size_t i = 0; i < description.deadZones.size(); ++i) {
    const DeadZoneItem& zone = description.deadZones[i];
    // Region and element are joined before padding so that the width applies to the whole text:
    // region "zone" with element 2 fills the column as "zone[2]".
    fmt::print(out, "  {:2}  {:<10} {:<12} {:>6}  {:>5}  {}\n", i, zone.name,
               fmt::format("{}[{}]", zone.region, zone.element), zone.inside, zone.outer, zone.meaning);
  }
}

// A port, state or parameter entry's name, unit and meaning from the
// description, when it names the item.
void Described(JsonWriter& json, const NamedItem* item) {
  // Without an item the keys are left out altogether, not written as null.
  if (item == nullptr) return;
  json.Key("name").String(item->name).Key("unit").String(item->unit).Key("meaning").String(item->meaning);
}

// Writes the raw pair, so continuous rates appear as their numeric constants and the wording of
// RateName is confined to the text output.
void SampleTimeJson(JsonWriter& json, const sim::SampleTime& rate) {
  json.BeginArray(JsonWriter::Layout::kOneLine).Number(rate.period).Number(rate.offset).EndArray();
}

}  // namespace

// Registration comes before the first print, so a block that fails leaves nothing on the stream.
// The references taken below point into the local ShownBlock, which lasts for the whole report.
void PrintBlockInfo(std::ostream& out, const std::string& reference, std::span<const std::filesystem::path> blockPath) {
  const ShownBlock shown = Register(reference, blockPath);
  const LoadedBlock& block = shown.registered.block;
  const sim::BlockLayout& layout = shown.registered.layout;
  const std::optional<BlockDescription>& description = shown.description;
  const std::string& mismatch = shown.mismatch;

  fmt::print(out, "{} ({})\n", block.library->name(), block.library->path().string());
  if (description && !description->summary.empty()) fmt::print(out, "{}\n", description->summary);
  // Tested before the missing description, because a mismatch clears the description too; in the
  // other order it would be reported as a missing file.
  if (!mismatch.empty()) {
    fmt::print(out, "the description file does not match: {}; names are not shown\n", mismatch);
  } else if (!description) {
    fmt::print(out, "no description file beside the module: names are not known\n");
  }

  // The number is what the block registered, while the lines under it are the description's
  // entries. Without a description the number stands alone.
  fmt::print(out, "\nparameters: {} expected\n", layout.parameters);
  if (description) {
    for (std::size_t i = 0; i < description->parameters.size(); ++i) {
      const ParameterItem& item = description->parameters[i];
      fmt::print(out, "  {:2}  {:<14} default {:<6} {}\n", i, item.name, item.defaultValue, item.meaning);
    }
  }

  // Inputs and outputs share this formatter, which keeps their columns aligned; extra carries the
  // ending that applies to inputs.
  const auto port = [&](const char* kind, int index, const sim::PortLayout& info, const NamedItem* item,
                        std::string extra) {
    const auto [period, offset] = info.sampleTime;
    // An undescribed port is named by kind and index, such as "in0", and its unit column stays
    // blank. A period of 0.01 with an offset of 0.002 reads "discrete, every 0.01 s from 0.002 s".
    fmt::print(out, "  {:2}  {:<14} width {}  {:<7} {:<8} sample time [{}, {}] ({}){}\n", index,
               item ? item->name : fmt::format("{}{}", kind, index), info.width, DataTypeName(info.dataType),
               item ? fmt::format("[{}]", item->unit) : "", period, offset, RateName(period, offset), extra);
  };
  fmt::print(out, "\ninput ports: {}\n", layout.inputs.size());
  for (int i = 0; i < static_cast<int>(layout.inputs.size()); ++i) {
    const sim::PortLayout& info = layout.inputs[static_cast<std::size_t>(i)];
    port("in", i, info, Item(description, &BlockDescription::inputs, i),
         info.directFeedThrough ? ", direct feedthrough" : "");
  }
  fmt::print(out, "\noutput ports: {}\n", layout.outputs.size());
  for (int i = 0; i < static_cast<int>(layout.outputs.size()); ++i) {
    port("out", i, layout.outputs[static_cast<std::size_t>(i)], Item(description, &BlockDescription::outputs, i), "");
  }

  fmt::print(out, "\ncontinuous states: {}\n", layout.continuousStates);
  for (int i = 0; i < layout.continuousStates; ++i) {
    const NamedItem* item = Item(description, &BlockDescription::states, i);
    // States have no substitute name, so without a description just their count is shown.
    if (item != nullptr) fmt::print(out, "  {:2}  {:<14} [{}] {}\n", i, item->name, item->unit, item->meaning);
  }
  fmt::print(out, "discrete states: {}\n", layout.discreteStates);

  fmt::print(out, "\nsample times: {}\n", layout.sampleTimes.size());
  for (std::size_t i = 0; i < layout.sampleTimes.size(); ++i) {
    const auto [period, offset] = layout.sampleTimes[i];
    fmt::print(out, "  {:2}  [{}, {}]  {}\n", i, period, offset, RateName(period, offset));
  }
  fmt::print(out, "\nnon-sampled zero crossings: {}\n", layout.zeroCrossings);

  fmt::print(out, "\nDWork vectors: {}\n", layout.dwork.size());
  if (!layout.dwork.empty())
    fmt::print(out, "  {:>2}  {:<10} {:>5}  {:<8} {}\n", "#", "name", "width", "type", "usage");
  for (std::size_t i = 0; i < layout.dwork.size(); ++i) {
    const sim::DWorkLayout& info = layout.dwork[i];
    // A DWork name comes from the registration, not the description, so it is shown even when the
    // description is dropped.
    fmt::print(out, "  {:2}  {:<10} {:>5}  {:<8} {}\n", i, info.name.empty() ? "(unnamed)" : info.name, info.width,
               DataTypeName(info.dataType), info.discreteState ? "discrete state" : "work");
  }

  fmt::print(out, "\noptions: ");
  // Options that were set to zero print as 0x0, which keeps them distinct from options that were
  // not set.
  if (layout.options) {
    fmt::print(out, "0x{:x}\n", *layout.options);
  } else {
    fmt::print(out, "not set (registration stopped early)\n");
  }
  if (description) PrintDescribedLimits(out, *description);
}

// Top-level keys are written in every case, with null or an empty array where there is no value,
// so a reader can rely on finding them. Inside an entry, the keys taken from the description are
// omitted when it is absent.
void PrintBlockInfoJson(std::ostream& out, const std::string& reference,
                        std::span<const std::filesystem::path> blockPath) {
  const ShownBlock shown = Register(reference, blockPath);
  const LoadedBlock& block = shown.registered.block;
  const sim::BlockLayout& layout = shown.registered.layout;
  const std::optional<BlockDescription>& description = shown.description;
  using Layout = JsonWriter::Layout;
  JsonWriter json(out);
  json.BeginObject();
  json.Key("block").String(block.library->name());
  json.Key("module").String(block.library->path().string());
  json.Key("summary");
  // Either branch writes exactly one value, which the key just written needs. The same pattern
  // recurs below for other optional values.
  description ? json.String(description->summary) : json.Null();
  json.Key("description");
  // Reads the loaded block's description, not the one in use, so the path is given even when the
  // next key explains why its names were dropped.
  block.description ? json.String(block.description->file.string()) : json.Null();
  json.Key("description_mismatch");
  shown.mismatch.empty() ? json.Null() : json.String(shown.mismatch);

  json.Key("parameters").BeginArray();
  // One object per registered parameter, empty when nothing describes it, so positions in the
  // array still match the block's parameter indices.
  for (int i = 0; i < layout.parameters; ++i) {
    json.BeginObject(Layout::kOneLine);
    if (description && static_cast<std::size_t>(i) < description->parameters.size()) {
      const ParameterItem& item = description->parameters[static_cast<std::size_t>(i)];
      json.Key("name").String(item.name).Key("default").Number(item.defaultValue).Key("meaning").String(item.meaning);
    }
    json.EndObject();
  }
  json.EndArray();

  // The member pointer selects the description list that belongs to these ports, and the flag adds
  // the two keys that outputs do not have.
  const auto ports = [&](const char* key, const std::vector<sim::PortLayout>& list,
                         std::vector<NamedItem> BlockDescription::*items, bool inputs) {
    json.Key(key).BeginArray();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const sim::PortLayout& port = list[i];
      const NamedItem* item = Item(description, items, static_cast<int>(i));
      json.BeginObject(Layout::kOneLine);
      Described(json, item);
      json.Key("width").Integer(port.width).Key("data_type").String(DataTypeName(port.dataType));
      json.Key("sample_time");
      SampleTimeJson(json, port.sampleTime);
      if (inputs) {
        json.Key("direct_feedthrough").Bool(port.directFeedThrough);
        json.Key("range");
        // Null covers both an input described as unbounded and an input without a description;
        // description_mismatch and description tell the cases apart.
        if (item != nullptr && item->range) {
          json.BeginArray().Number(item->range->first).Number(item->range->second).EndArray();
        } else {
          json.Null();
        }
      }
      json.EndObject();
    }
    json.EndArray();
  };
  ports("inputs", layout.inputs, &BlockDescription::inputs, true);
  ports("outputs", layout.outputs, &BlockDescription::outputs, false);

  json.Key("states").BeginArray();
  for (int i = 0; i < layout.continuousStates; ++i) {
    const NamedItem* item = Item(description, &BlockDescription::states, i);
    json.BeginObject(Layout::kOneLine);
    Described(json, item);
    // The scale is left out for an undescribed state, so the default of 1 is not presented as if
    // the file had given it.
    if (item != nullptr) json.Key("scale").Number(item->scale);
    json.EndObject();
  }
  json.EndArray();
  json.Key("discrete_states").Integer(layout.discreteStates);
  json.Key("sample_times").BeginArray(Layout::kOneLine);
  for (const sim::SampleTime& rate : layout.sampleTimes) SampleTimeJson(json, rate);
  json.EndArray();
  json.Key("zero_crossings").Integer(layout.zeroCrossings);

  json.Key("dwork").BeginArray();
  for (const sim::DWorkLayout& vector : layout.dwork) {
    json.BeginObject(Layout::kOneLine).Key("name");
    vector.name.empty() ? json.Null() : json.String(vector.name);
    json.Key("width").Integer(vector.width).Key("data_type").String(DataTypeName(vector.dataType));
    json.Key("usage").String(vector.discreteState ? "discrete state" : "work").EndObject();
  }
  json.EndArray();
  json.Key("options");
  // A plain integer here, where the text report uses hexadecimal.
  layout.options ? json.Integer(*layout.options) : json.Null();

  json.Key("dead_zones").BeginArray();
  // Without a description the array is still written, but empty.
  if (description) {
    for (const DeadZoneItem& zone : description->deadZones) {
      json.BeginObject(Layout::kOneLine).Key("name").String(zone.name).Key("region").String(zone.region);
      json.Key("element").Integer(zone.element).Key("inside").Integer(zone.inside).Key("outer").Integer(zone.outer);
      json.Key("meaning").String(zone.meaning).EndObject();
    }
  }
  json.EndArray();
  json.EndObject().Finish();
}

}  // namespace scenario
