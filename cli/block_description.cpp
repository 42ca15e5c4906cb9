// Reading a block's description file.
#include "cli/block_description.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <set>

#include "cli/toml_reader.h"

namespace cli {

// Turns a block's TOML file into a BlockDescription, stopping at the first thing wrong.
// ReadBlockDescription parses the file and wraps the root table in a TableReader; ReadItems
// handles inputs, outputs and states, and a loop of its own handles parameters. Each table is
// checked for unknown keys only after its known keys have been asked for, and a new key has to be
// read before that check. Items keep the order of the file, and IndexOf turns a name back into
// that position.
std::filesystem::path DescriptionPathFor(const std::filesystem::path& modulePath) {
  std::filesystem::path file = modulePath;
  // Only the last extension changes: "pid.v2.dll" gives "pid.v2.toml".
  file.replace_extension(".toml");
  return file;
}

namespace {

template <class Item>
void RejectDuplicate(std::set<std::string>& seen, const TableReader& reader, const Item& item) {
  // insert reports false for a name already in the set, so the error points at the later of the
  // two entries.
  if (!seen.insert(item.name).second) reader.Fail("name", fmt::format("the name '{}' is used twice", item.name));
}

// `[[list]]` entries: each a table with name, unit, meaning (and width for ports).
std::vector<NamedItem> ReadItems(TableReader& root, std::string_view list, bool isPort,
                                 std::set<std::string>& seen) {
  std::vector<NamedItem> items;
  const toml::node* node = root.Node(list);
  // A list left out of the file is simply empty.
  if (node == nullptr) return items;
  const toml::array* array = node->as_array();
  if (array == nullptr) root.FailAt(*node, list, fmt::format("expected an array of tables, found {}", Describe(*node)));
  for (std::size_t i = 0; i < array->size(); ++i) {
    const toml::node& element = *array->get(i);
    // Names the entry in messages, counting from zero: the second input is "inputs[1]".
    const std::string key = fmt::format("{}[{}]", list, i);
    const toml::table* table = element.as_table();
    if (table == nullptr) root.FailAt(element, key, fmt::format("expected a table, found {}", Describe(element)));
    TableReader reader(root.file(), *table, key);
    NamedItem item;
    item.name = reader.RequiredString("name", "the name used in scenarios and CSV headers");
    item.unit = reader.String("unit").value_or("-");
    item.meaning = reader.String("meaning").value_or("");
    // For states the width key is never asked for, and the item keeps its default of 1.
    if (isPort) {
      const double width = reader.Number("width", 1.0);
      // The cast drops the fraction, so 2.5 becomes 2 and no longer matches, while 0.5 already
      // fails the first test.
      if (width < 1 || width != static_cast<double>(static_cast<int>(width))) {
        reader.Fail("width", "expected a positive integer");
      }
      item.width = static_cast<int>(width);
    }
    reader.RejectUnknownKeys();
    RejectDuplicate(seen, reader, item);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

BlockDescription ReadBlockDescription(const std::filesystem::path& file) {
  const toml::table document = ParseTomlFile(file);
  TableReader root(file, document, "");
  BlockDescription description;
  description.file = file;
  description.block = root.RequiredString("block", "the block's name");
  description.summary = root.String("summary").value_or("");

  // Port, state and parameter names share one namespace: scenario keys and CSV
  // columns must be unambiguous.
  std::set<std::string> seen;
  description.inputs = ReadItems(root, "inputs", true, seen);
  description.outputs = ReadItems(root, "outputs", true, seen);
  description.states = ReadItems(root, "states", false, seen);

  // This set is separate from the one for ports and states, so here a parameter's name is compared
  // with other parameters only.
  std::set<std::string> parameterNames;
  if (const toml::node* node = root.Node("parameters")) {
    const toml::array* array = node->as_array();
    if (array == nullptr) {
      root.FailAt(*node, "parameters", fmt::format("expected an array of tables, found {}", Describe(*node)));
    }
    for (std::size_t i = 0; i < array->size(); ++i) {
      const toml::node& element = *array->get(i);
      const std::string key = fmt::format("parameters[{}]", i);
      const toml::table* table = element.as_table();
      if (table == nullptr) root.FailAt(element, key, fmt::format("expected a table, found {}", Describe(element)));
      TableReader reader(file, *table, key);
      ParameterItem item;
      item.name = reader.RequiredString("name", "the parameter's name");
      // The default is mandatory, unlike the meaning, which falls back to empty text.
      item.defaultValue = reader.RequiredNumber("default", "the value used when a scenario does not set it");
      item.meaning = reader.String("meaning").value_or("");
      reader.RejectUnknownKeys();
      RejectDuplicate(parameterNames, reader, item);
      description.parameters.push_back(std::move(item));
    }
  }
  root.RejectUnknownKeys();
  return description;
}

std::optional<int> IndexOf(const std::vector<NamedItem>& items, std::string_view name) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The position found is the block's own index, so reordering the lists changes what a name
    // refers to.
    if (items[i].name == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<int> IndexOf(const std::vector<ParameterItem>& items, std::string_view name) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].name == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::string Label(const NamedItem& item) {
  // ReadItems stores "-" when no unit is given, so such a label is the bare name.
  if (item.unit.empty() || item.unit == "-") return item.name;
  return fmt::format("{} [{}]", item.name, item.unit);
}

}  // namespace cli
