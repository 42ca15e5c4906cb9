// A block's description file: the names and units of its ports, states and parameters.
//
// Every block module ships `<BLOCK>.toml` beside it. The engine works with
// indices only; the command uses these names for scenario keys, CSV columns and
// plot labels. Lists are in the block's own index order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct NamedItem {
  std::string name;
  std::string unit;     // "-" for a dimensionless signal
  std::string meaning;
  int width = 1;        // ports only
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
};

// Where the description of the module at `modulePath` lives: beside it, same stem.
std::filesystem::path DescriptionPathFor(const std::filesystem::path& modulePath);

// Reads and checks a description file. Throws ScenarioError naming the file,
// line and key of what is wrong (a description is data the user may edit).
BlockDescription ReadBlockDescription(const std::filesystem::path& file);

// Index of the item named `name`, or nullopt.
std::optional<int> IndexOf(const std::vector<NamedItem>& items, std::string_view name);
std::optional<int> IndexOf(const std::vector<ParameterItem>& items, std::string_view name);

// "phi_e_deg [deg]": the label of a plot axis.
std::string Label(const NamedItem& item);

}  // namespace cli
