// Reading a block's description file.
#include "scenario/block_description.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "scenario/message_text.h"
#include "scenario/toml_reader.h"

namespace scenario {

// Turns the TOML file beside a block module into a BlockDescription. ReadBlockDescription parses
// the file and hands the root table to ReadList once per list, which gives each entry its own
// TableReader and a small function that builds the item. Checks report through the reader's Fail,
// so a message carries the key it concerns. Unknown keys are rejected after an entry's function
// has asked for the keys it understands, so a new key must be read there.
std::filesystem::path DescriptionPathFor(const std::filesystem::path& modulePath) {
  std::filesystem::path file = modulePath;
  file.replace_extension(".toml");
  return file;
}

namespace {

// Reads each table of the `[[list]]` array with `read`, which gets a reader
// for that table and returns the item; names must be unique within `seen`.
template <class Read>
auto ReadList(TableReader& root, std::string_view list, std::set<std::string>& seen, Read read) {
  // The call inside decltype is not evaluated; it just names the item type that read returns.
  std::vector<decltype(read(root))> items;
  const toml::node* node = root.Node(list);
  // A list left out of the file is an empty list, not an error.
  if (node == nullptr) return items;
  const toml::array* array = node->as_array();
  if (array == nullptr) root.FailAt(*node, list, fmt::format("expected an array of tables, found {}", Describe(*node)));
  for (std::size_t i = 0; i < array->size(); ++i) {
    const toml::node& element = *array->get(i);
    // The entry's place in messages, counted from 0: the second input is "inputs[1]".
    const std::string key = fmt::format("{}[{}]", list, i);
    const toml::table* table = element.as_table();
    if (table == nullptr) root.FailAt(element, key, fmt::format("expected a table, found {}", Describe(element)));
    TableReader reader(root.file(), *table, key);
    auto item = read(reader);
    reader.RejectUnknownKeys();
    // The set belongs to the caller and can span several lists, so a clash between lists is caught
    // too, and reported at the later entry.
    if (!seen.insert(item.name).second) reader.Fail("name", fmt::format("the name '{}' is used twice", item.name));
    items.push_back(std::move(item));
  }
  return items;
}

// A name that scenario keys, CSV headers and the Python and Octave front ends
// all carry as written: a letter or '_', then letters, digits and '_'.
std::string ReadName(TableReader& reader, std::string_view what) {
  std::string name = reader.RequiredString("name", what);
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  // The empty test comes first because front() on an empty string is undefined. "phi_1" passes,
  // "1phi" fails on its first character and "phi-1" on the hyphen.
  const bool plain = !name.empty() && letter(name.front()) &&
                     std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
  if (!plain) {
    reader.Fail("name",
                fmt::format("'{}' is not a plain name (a letter or '_', then letters, digits and '_')", Shown(name)));
  }
  return name;
}

// Selects the keys ReadSignal asks for: width for ports, range for inputs, scale for states. A key
// of another kind stays unread.
enum class SignalKind { kInput, kOutput, kState };

// `range = [lower, upper]`, lower below upper.
std::optional<std::pair<double, double>> ReadRange(TableReader& reader) {
  const toml::node* node = reader.Node("range");
  if (node == nullptr) return std::nullopt;
  const toml::array* array = node->as_array();
  // Yields nothing for a wrong type, a wrong length or a non-numeric element, so one test below
  // covers every malformed shape. Integers are converted, so [-20, 20] is accepted.
  const auto bound = [&](std::size_t i) {
    return array != nullptr && array->size() == 2 ? (*array)[i].value<double>() : std::nullopt;
  };
  const std::optional<double> lower = bound(0), upper = bound(1);
  // TOML can spell inf and nan, hence the finite tests. Equal bounds such as [5, 5] are refused as
  // well.
  if (!lower || !upper || !std::isfinite(*lower) || !std::isfinite(*upper) || !(*lower < *upper)) {
    reader.Fail("range", "expected [lower, upper], two finite numbers, lower first");
  }
  return std::pair{*lower, *upper};
}

NamedItem ReadSignal(TableReader& reader, SignalKind kind) {
  NamedItem item;
  item.name = ReadName(reader, "the name used in scenarios and CSV headers");
  // The CSV's first column.
  if (item.name == "time") reader.Fail("name", "'time' is the name of the logs' time column");
  // "-" marks a dimensionless signal, and Label then leaves the unit out.
  item.unit = reader.String("unit").value_or("-");
  item.meaning = reader.String("meaning").value_or("");
  if (kind != SignalKind::kState) {
    const double width = reader.Number("width", 1.0);
    if (width < 1 || width != static_cast<double>(static_cast<int>(width))) {
      reader.Fail("width", "expected a positive integer");
    }
    item.width = static_cast<int>(width);
  }
  if (kind == SignalKind::kInput) item.range = ReadRange(reader);
  if (kind == SignalKind::kState) {
    item.scale = reader.Number("scale", 1.0);
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
    if (!(item.scale > 0.0)) reader.Fail("scale", "expected a positive number");
  }
  return item;
}

// The region numbers have no default and must be given, while element falls back to 0.
DeadZoneItem ReadDeadZone(TableReader& reader) {
  DeadZoneItem item;
  item.name = reader.RequiredString("name", "the signal the zone acts on");
  item.region = reader.RequiredString("region", "the DWork that holds the zone's region");
  const auto integer = [&](std::string_view key, std::string_view what) {
    const std::optional<std::int64_t> value = reader.Integer(key);
    // Fail has to throw here, since the value is dereferenced on the next line.
    if (!value) reader.Fail(key, fmt::format("missing ({})", what));
    return *value;
  };
  const std::int64_t element = reader.Integer("element").value_or(0);
  // The range is checked on the 64-bit value, before the cast to int could change it.
  if (element < 0 || element > std::numeric_limits<int>::max()) {
    reader.Fail("element", "expected an element index, 0 or more");
  }
  item.element = static_cast<int>(element);
  item.inside = integer("inside", "the region inside the band");
  item.outer = integer("outer", "the region of the outer slope");
  item.meaning = reader.String("meaning").value_or("");
  return item;
}

ParameterItem ReadParameterItem(TableReader& reader) {
  ParameterItem item;
  item.name = ReadName(reader, "the parameter's name");
  item.defaultValue = reader.RequiredNumber("default", "the value used when a scenario does not set it");
  item.meaning = reader.String("meaning").value_or("");
  return item;
}

}  // namespace

BlockDescription ReadBlockDescription(const std::filesystem::path& file) {
  const toml::table document = ParseTomlFile(file);
  TableReader root(file, document, "");
  BlockDescription description;
  description.file = file;
  description.block = root.RequiredString("block", "the block's name");
  description.summary = root.String("summary").value_or("");

  // Port and state names share one namespace: scenario keys and CSV columns
  // must be unambiguous.
  std::set<std::string> signals;
  // Binds the kind, leaving the one-argument function that ReadList calls.
  const auto signal = [](SignalKind kind) { return [kind](TableReader& reader) { return ReadSignal(reader, kind); }; };
  description.inputs = ReadList(root, "inputs", signals, signal(SignalKind::kInput));
  description.outputs = ReadList(root, "outputs", signals, signal(SignalKind::kOutput));
  description.states = ReadList(root, "states", signals, signal(SignalKind::kState));
  std::set<std::string> parameters;
  description.parameters = ReadList(root, "parameters", parameters, ReadParameterItem);
  // Zones have their own set, so a zone can bear the name of the signal it acts on, but two zones
  // cannot share one.
  std::set<std::string> zones;
  description.deadZones = ReadList(root, "dead_zones", zones, ReadDeadZone);
  root.RejectUnknownKeys();
  return description;
}

std::string Label(const NamedItem& item) {
  if (item.unit.empty() || item.unit == "-") return item.name;
  return fmt::format("{} [{}]", item.name, item.unit);
}

}  // namespace scenario
