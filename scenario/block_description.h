// A block's description file: the names and units of its ports, states and parameters.
//
// Every block module ships `<BLOCK>.toml` beside it. The engine works with
// indices only; the command uses these names for scenario keys, CSV columns and
// plot labels. Lists are in the block's own index order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scenario {

struct NamedItem {
  std::string name;
  std::string unit;  // "-" for a dimensionless signal
  std::string meaning;
  int width = 1;  // ports only
  // Inputs: the commands that act, beyond which the block limits them (a
  // trim's bounds); absent: unbounded.
  std::optional<std::pair<double, double>> range;
  // States: the magnitude over which the block's behaviour changes (a
  // friction's smoothing), the floor of the linearization's step; 1 unless given.
  double scale = 1.0;
};

// A dead zone: the DWork element where the block keeps the zone's region,
// the region inside the band and the one of the outer slope a design model
// takes (plantsim linearize --outer-slope).
struct DeadZoneItem {
  std::string name;    // the signal the zone acts on
  std::string region;  // the DWork's name as the block registers it
  int element = 0;
  std::int64_t inside = 0;
  std::int64_t outer = 0;
  std::string meaning;
};

struct ParameterItem {
  std::string name;
  double defaultValue = 0.0;
  std::string meaning;
};

struct BlockDescription {
  std::filesystem::path file;
  std::string block;
  std::string summary;
  std::vector<NamedItem> inputs;
  std::vector<NamedItem> outputs;
  std::vector<NamedItem> states;
  std::vector<ParameterItem> parameters;
  std::vector<DeadZoneItem> deadZones;
};

// Where the description of the module at `modulePath` lives: beside it, same stem.
std::filesystem::path DescriptionPathFor(const std::filesystem::path& modulePath);

// Reads and checks a description file. Throws ScenarioError naming the file,
// line and key of what is wrong (a description is data the user may edit).
BlockDescription ReadBlockDescription(const std::filesystem::path& file);

// Index of the item named `name`, or nullopt.
template <class Item>
std::optional<int> IndexOf(const std::vector<Item>& items, std::string_view name) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].name == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

// "a, b, c" ("none" for an empty list), for messages.
template <class Item>
std::string Names(const std::vector<Item>& items) {
  std::string names;
  for (const Item& item : items) names += (names.empty() ? "" : ", ") + item.name;
  return names.empty() ? "none" : names;
}

// "phi_e_deg [deg]": the label of a plot axis.
std::string Label(const NamedItem& item);

}  // namespace scenario
