// The run's log as CSV: time and every output (optionally every state) at each major step.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/atomic_file.h"
#include "sim/engine.h"

namespace cli {

// Rows stream into a temporary file beside `path`; Commit() puts the finished
// file in place. A run that fails before Commit() leaves any earlier file at
// `path` as it was. Numbers are written in the shortest form that reads back
// as the same double, so equal runs give byte-identical files.
class CsvWriter final : public sim::Recorder {
 public:
  CsvWriter(std::filesystem::path path, std::vector<std::string> columns);

  void Record(double t, std::span<const double> outputs, std::span<const double> states) override;
  void Commit();

 private:
  void Flush();

  AtomicFile file_;
  std::size_t columns_;
  fmt::memory_buffer buffer_;
};

}  // namespace cli
