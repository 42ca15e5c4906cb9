// The kinds of input source a scenario can give an input port: each one's
// name (the `type` key), help line and reader. The reader, the help and the
// messages take the kinds from this table; adding a kind is its settings in
// sources.h, its source in sources.cpp and one row here.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/block_description.h"
#include "scenario/sources.h"
#include "scenario/time_checks.h"
#include "scenario/toml_reader.h"

namespace scenario {

// What a source's keys are read against.
struct SourceReading {
  TableReader& reader;  // the source's table, `inputs.NAME`
  const BlockDescription& description;
  const std::filesystem::path& folder;  // of the scenario file, for table files
  const TimeScale& scale;
  std::vector<std::filesystem::path>& tables;  // collects the table files read, which no output may overwrite
};

struct SourceKind {
  std::string_view name;  // as `type` spells it
  std::string_view help;  // one line, after the name
  SourceSettings (*read)(SourceReading& reading);
};

// Every kind, in the order the help lists them.
std::span<const SourceKind> SourceKinds();
// The kind a scenario names; null for a name not in the table.
const SourceKind* FindSourceKind(std::string_view name);
// The names in table order, joined by ", ".
std::string SourceKindNames();

// The source of one input port: its `type`, then that kind's keys (an unknown key is an error).
SourceSettings ReadSource(SourceReading reading);

}  // namespace scenario
