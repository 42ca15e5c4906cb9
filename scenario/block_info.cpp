// Printing what a block registers.
#include "scenario/block_info.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "scenario/block_registration.h"
#include "scenario/scenario_setup.h"
#include "sim/block_layout.h"

namespace scenario {

namespace {

std::string RateName(double period, double offset) {
  if (period == CONTINUOUS_SAMPLE_TIME) {
    return offset == FIXED_IN_MINOR_STEP_OFFSET ? "continuous, fixed in minor steps" : "continuous";
  }
  return offset == 0.0 ? fmt::format("discrete, every {} s", period)
                       : fmt::format("discrete, every {} s from {} s", period, offset);
}

const NamedItem* Item(const std::optional<BlockDescription>& description,
                      std::vector<NamedItem> BlockDescription::*list, int index) {
  if (!description) return nullptr;
  const auto& items = (*description).*list;
  return static_cast<std::size_t>(index) < items.size() ? &items[static_cast<std::size_t>(index)] : nullptr;
}

}  // namespace

void PrintBlockInfo(std::ostream& out, const std::string& reference, std::span<const std::filesystem::path> blockPath) {
  const RegisteredBlock registered = RegisterWithDefaults(reference, blockPath);
  const LoadedBlock& block = registered.block;
  const sim::BlockLayout& layout = registered.layout;
  // A description that miscounts the registration would put its names on
  // the wrong items: the registration is shown without them.
  std::optional<BlockDescription> description = block.description;
  std::string mismatch;
  try {
    if (description) CheckAgainstDescription(*description, layout);
  } catch (const std::runtime_error& error) {
    mismatch = error.what();
    description.reset();
  }

  fmt::print(out, "{} ({})\n", block.library->name(), block.library->path().string());
  if (description && !description->summary.empty()) fmt::print(out, "{}\n", description->summary);
  if (!mismatch.empty()) {
    fmt::print(out, "the description file does not match: {}; names are not shown\n", mismatch);
  } else if (!description) {
    fmt::print(out, "no description file beside the module: names are not known\n");
  }

  fmt::print(out, "\nparameters: {} expected\n", layout.parameters);
  if (description) {
    for (std::size_t i = 0; i < description->parameters.size(); ++i) {
      const ParameterItem& item = description->parameters[i];
      fmt::print(out, "  {:2}  {:<14} default {:<6} {}\n", i, item.name, item.defaultValue, item.meaning);
    }
  }

  const auto port = [&](const char* kind, int index, const sim::PortLayout& info, const NamedItem* item,
                        std::string extra) {
    const auto [period, offset] = info.sampleTime;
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
    fmt::print(out, "  {:2}  {:<10} {:>5}  {:<8} {}\n", i, info.name.empty() ? "(unnamed)" : info.name, info.width,
               DataTypeName(info.dataType), info.discreteState ? "discrete state" : "work");
  }

  fmt::print(out, "\noptions: ");
  if (layout.options) {
    fmt::print(out, "0x{:x}\n", *layout.options);
  } else {
    fmt::print(out, "not set (registration stopped early)\n");
  }
}

}  // namespace scenario
