// A sweep run in this one process for the Python and Octave front ends, its summary read back as columns.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/sweep_runner.h"

namespace cli {

// One column of a summary: numbers (NaN for an empty cell) or texts.
struct SummaryColumn {
  std::string name;
  bool numeric = true;
  std::vector<double> numbers;     // when numeric
  std::vector<std::string> texts;  // otherwise
};

struct SummaryTable {
  std::vector<SummaryColumn> columns;  // in the summary's order
  std::size_t rows = 0;
  std::size_t failed = 0;             // cases whose status is not "ok"
  std::vector<std::string> warnings;  // the check's, for the front end to show its own way
};

// A summary file as columns. `case` and the columns after `status` hold
// numbers, empty cells as NaN; `status` holds texts; a swept key's column
// holds numbers when every cell is one, and texts otherwise (strings,
// booleans, arrays, tables). Numbers are the exact doubles the summary's
// shortest texts stand for. Throws std::runtime_error for a file that is
// not a summary.
SummaryTable ReadSummary(const std::filesystem::path& file);

// Runs the sweep as `plantsim sweep` runs it, in this process alone and on a
// thread of its own, while the calling thread asks `interrupted` (which must
// not throw) every 50 ms: true stops the cases under way, and the sweep
// throws SweepInterrupted. Without `request.summary`, the summary goes to a
// private temporary folder, removed once it is read. The check's warnings
// are returned with the table, never printed. Throws what RunSweep throws.
SummaryTable RunSweepInProcess(SweepRequest request, const std::function<bool()>& interrupted);

}  // namespace cli
