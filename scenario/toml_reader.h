// Typed reads from one table of a scenario file, with errors naming file, line and key.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scenario/scenario_error.h"

namespace scenario {

// Reads the keys of one TOML table. Every read marks its key as known, so that
// RejectUnknownKeys() can name the first key nobody asked for. Errors are
// ScenarioError lines "FILE:LINE: key 'prefix.key': what is wrong", the line
// being the key's own where toml++ knows it (keys given with --set have none).
class TableReader {
 public:
  TableReader(std::filesystem::path file, const toml::table& table, std::string prefix);

  const std::filesystem::path& file() const { return file_; }
  const toml::table& table() const { return table_; }
  // The dotted name of `key` in this table ("solver.rel_tol").
  std::string KeyName(std::string_view key) const;

  // The raw node, or null when the key is absent.
  const toml::node* Node(std::string_view key);
  bool Has(std::string_view key) const { return table_.contains(key); }

  // An integer or a float, finite.
  std::optional<double> Number(std::string_view key);
  double Number(std::string_view key, double fallback) { return Number(key).value_or(fallback); }
  double RequiredNumber(std::string_view key, std::string_view what);
  std::optional<std::int64_t> Integer(std::string_view key);
  std::optional<std::string> String(std::string_view key);
  std::string RequiredString(std::string_view key, std::string_view what);
  std::optional<bool> Bool(std::string_view key);
  // A sub-table; a key holding anything else is an error.
  const toml::table* Table(std::string_view key);

  // Fails naming the first key of the table that no read asked for.
  void RejectUnknownKeys() const;

  [[noreturn]] void Fail(std::string_view key, std::string_view message) const;
  // For a node below this table (an array element, a value read elsewhere).
  [[noreturn]] void FailAt(const toml::node& node, std::string_view key, std::string_view message) const;

 private:
  std::filesystem::path file_;
  const toml::table& table_;
  std::string prefix_;
  std::set<std::string, std::less<>> known_;
};

// "FILE:LINE: key 'k': message", or "FILE: key 'k': message" for line 0; file
// and key shown escaped (a quoted TOML key can hold anything), the message as given.
std::string Located(const std::filesystem::path& file, std::uint32_t line, std::string_view key,
                    std::string_view message);

// The largest scenario or description file read.
inline constexpr std::uintmax_t kTomlSizeLimit = std::uintmax_t{16} << 20;

// Parses a TOML file, which must be a regular file of at most kTomlSizeLimit
// bytes; a syntax error or an unreadable file is a ScenarioError
// "FILE:LINE: what toml++ says".
toml::table ParseTomlFile(const std::filesystem::path& file);

// The entries of `table` in the order the file lists them: toml++ keeps a
// table's keys sorted, where a sweep's keys and columns follow the file.
std::vector<std::pair<const toml::key*, const toml::node*>> InFileOrder(const toml::table& table);

// What a node is, for messages: "an integer", "a string", ...
std::string_view Describe(const toml::node& node);

}  // namespace scenario
