// The run's log as CSV: time, the outputs, the inputs and the states as logged, at each major step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/atomic_file.h"
#include "sim/engine.h"

namespace cli {

// Rows stream into an AtomicFile staged for `path`: a run that fails before
// the commit leaves any earlier file at `path` as it was. Numbers are written
// in the shortest form that reads back as the same double, so equal runs give
// byte-identical files.
class CsvWriter final : public sim::Recorder {
 public:
  CsvWriter(std::filesystem::path path, std::vector<std::string> columns);

  // The values in the order of the columns: outputs, inputs, states.
  void Record(double t, std::span<const double> outputs, std::span<const double> inputs,
              std::span<const double> states) override;
  // Writes out every row and closes the log: its temporary() is the complete
  // CSV, to plot from and to commit together with the plot.
  AtomicFile& Finish();
  // Finish(), then the log alone into place.
  void Commit();
  // For a run that failed or was interrupted: the complete rows so far, under
  // PartialPath(path), replacing an earlier file of that name; the file at
  // `path` stays as it was. Returns the name, or nullopt when no row was
  // recorded or the destination is written through (a device or FIFO takes
  // only a finished run). Throws std::runtime_error when it cannot be written.
  std::optional<std::filesystem::path> KeepPartial();

 private:
  void Flush();

  AtomicFile file_;
  std::size_t columns_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;  // bytes of whole lines at the front of buffer_
  std::size_t bufferedRows_ = 0;
  std::size_t writtenRows_ = 0;
  std::uintmax_t completeBytes_ = 0;  // of whole lines in the file
  bool torn_ = false;  // a write failed part-way: the file may end in half a line
};

// Where the rows of a failed run go: ".partial" before the extension, beside
// the destination as named ("out/run.csv" -> "out/run.partial.csv",
// "out/run.txt" -> "out/run.partial.txt", "out/run" -> "out/run.partial").
std::filesystem::path PartialPath(const std::filesystem::path& destination);

}  // namespace cli
