// Typed reads from one table of a scenario file.
#include "scenario/toml_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "scenario/message_text.h"
#include "scenario/regular_file.h"

namespace scenario {

// Parses a scenario file into a toml++ tree and hands out checked values from one table of it. The
// typed getters fetch through Node, which records the key, so RejectUnknownKeys has to come after
// the last read. An absent key comes back empty, a value of the wrong type throws, and errors
// about a key get their text from Located.
std::string Located(const std::filesystem::path& file, std::uint32_t line, std::string_view key,
                    std::string_view message) {
  if (line == 0) return fmt::format("{}: key '{}': {}", Shown(file.string()), Shown(key), message);
  return fmt::format("{}:{}: key '{}': {}", Shown(file.string()), line, Shown(key), message);
}

toml::table ParseTomlFile(const std::filesystem::path& file) {
  std::string text;
  try {
    // The limit is 16 << 20, or 16777216 bytes.
    text = ReadRegularFile(file, kTomlSizeLimit);
  } catch (const InputFileError& error) {
    // Rethrown as ScenarioError, so that callers handle one type for unreadable files and syntax
    // errors alike.
    throw ScenarioError(error.what());
  }
  try {
    return toml::parse(text, file.string());
  } catch (const toml::parse_error& error) {
    // toml++ may quote the offending text.
    const std::string what = SafeLine(error.description());
    const std::uint32_t line = error.source().begin.line;
    if (line == 0) throw ScenarioError(fmt::format("{}: {}", Shown(file.string()), what));
    throw ScenarioError(fmt::format("{}:{}: {}", Shown(file.string()), line, what));
  }
}

std::string_view Describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a float";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      return "a date or time";
    default:
      return "nothing";
  }
}

// Only a reference to the table is kept: the parsed tree must outlive the reader. An empty prefix
// stands for the top level, where keys are named without a dot.
TableReader::TableReader(std::filesystem::path file, const toml::table& table, std::string prefix)
    : file_(std::move(file)), table_(table), prefix_(std::move(prefix)) {}

std::string TableReader::KeyName(std::string_view key) const {
  if (prefix_.empty()) return std::string(key);
  return fmt::format("{}.{}", prefix_, key);
}

const toml::node* TableReader::Node(std::string_view key) {
  // Recorded before the lookup, so an absent optional key counts as known too; a repeated read
  // changes nothing in the set. Has() does not record.
  known_.emplace(key);
  return table_.get(key);
}

std::optional<double> TableReader::Number(std::string_view key) {
  const toml::node* node = Node(key);
  if (node == nullptr) return std::nullopt;
  double value = 0.0;
  if (const auto* integer = node->as_integer()) {
    // Integers beyond 2^53 may round here: 9007199254740993 becomes 9007199254740992.
    value = static_cast<double>(integer->get());
  } else if (const auto* floating = node->as_floating_point()) {
    value = floating->get();
  } else {
    FailAt(*node, key, fmt::format("expected a number, found {}", Describe(*node)));
  }
  // TOML can spell nan and inf as floats, so the type test alone does not keep them out.
  if (!std::isfinite(value)) FailAt(*node, key, fmt::format("expected a finite number, found {}", value));
  return value;
}

double TableReader::RequiredNumber(std::string_view key, std::string_view what) {
  // Tests whether the key was given, not its value: a given 0 is returned.
  if (auto value = Number(key)) return *value;
  Fail(key, fmt::format("missing ({})", what));
}

std::optional<std::int64_t> TableReader::Integer(std::string_view key) {
  const toml::node* node = Node(key);
  if (node == nullptr) return std::nullopt;
  // No conversion from floats: 3.0 is a floating-point node and fails below, though it is a whole
  // number.
  if (const auto* integer = node->as_integer()) return integer->get();
  FailAt(*node, key, fmt::format("expected an integer, found {}", Describe(*node)));
}

std::optional<std::string> TableReader::String(std::string_view key) {
  const toml::node* node = Node(key);
  if (node == nullptr) return std::nullopt;
  if (const auto* text = node->as_string()) {
    // A NUL would cut a file name or a message short where the system reads it.
    if (text->get().find('\0') != std::string::npos) FailAt(*node, key, "a string with a NUL character in it");
    return text->get();
  }
  FailAt(*node, key, fmt::format("expected a string, found {}", Describe(*node)));
}

std::string TableReader::RequiredString(std::string_view key, std::string_view what) {
  if (auto value = String(key)) return *value;
  Fail(key, fmt::format("missing ({})", what));
}

std::optional<bool> TableReader::Bool(std::string_view key) {
  const toml::node* node = Node(key);
  if (node == nullptr) return std::nullopt;
  if (const auto* flag = node->as_boolean()) return flag->get();
  FailAt(*node, key, fmt::format("expected true or false, found {}", Describe(*node)));
}

// The pointer leads into the parsed tree, which keeps ownership. The sub-table's own keys are not
// recorded here; they need a reader of their own.
const toml::table* TableReader::Table(std::string_view key) {
  const toml::node* node = Node(key);
  if (node == nullptr) return nullptr;
  if (const auto* table = node->as_table()) return table;
  FailAt(*node, key, fmt::format("expected a table, found {}", Describe(*node)));
}

void TableReader::RejectUnknownKeys() const {
  for (auto&& [key, node] : table_) {
    if (known_.find(key.str()) != known_.end()) continue;
    throw ScenarioError(Located(file_, key.source().begin.line, KeyName(key.str()), "unknown key"));
  }
}

// The line is looked up in three steps: the value's own if the key is present, else the header of
// the table it is missing from, else 0 at the top level, which makes Located leave the number out.
void TableReader::Fail(std::string_view key, std::string_view message) const {
  std::uint32_t line = 0;
  if (const toml::node* node = table_.get(key)) {
    line = node->source().begin.line;
  } else if (!prefix_.empty()) {
    line = table_.source().begin.line;  // a missing key: its table's header, where known
  }
  throw ScenarioError(Located(file_, line, KeyName(key), message));
}

void TableReader::FailAt(const toml::node& node, std::string_view key, std::string_view message) const {
  throw ScenarioError(Located(file_, node.source().begin.line, KeyName(key), message));
}

// The pairs point into the table and hold no copies, so they are valid only while it lives
// unchanged.
std::vector<std::pair<const toml::key*, const toml::node*>> InFileOrder(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (auto&& [key, node] : table) entries.emplace_back(&key, &node);
  // Compares line first, then column: keys at 4:1, 2:7 and 2:1 come out as 2:1, 2:7, 4:1. Keys
  // without a position compare equal at 0:0, so they come first and the stable sort keeps them in
  // key order.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const toml::source_position pa = a.first->source().begin, pb = b.first->source().begin;
    return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
  });
  return entries;
}

}  // namespace scenario
