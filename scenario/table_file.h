// Numeric tables read from CSV files: time tables for the table source, case tables for sweeps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace scenario {

struct TimeTable {
  std::vector<double> times;  // strictly increasing
  std::vector<double> values;
};

// What is wrong with a table file, "commands.csv:4: time 1 does not increase (after 2)".
class TableFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest table file read, and its longest line.
inline constexpr std::uintmax_t kTableSizeLimit = std::uintmax_t{256} << 20;
inline constexpr std::size_t kTableLineLimit = std::size_t{64} << 10;

// Reads a CSV file of time and value, a regular file within the limits above.
// Blank lines and lines starting with '#' are skipped. The first row is the
// header, naming the columns; no name may be a number, so that a first row of
// data is never taken for a header and dropped. Every row after it holds
// numbers only, the value in the second column or the column named `column`.
// Times must increase by at least `resolution` from row to row (the time
// resolution of the run: closer times would be one instant), and the time
// and value of every row must be finite.
TimeTable ReadTimeTable(const std::filesystem::path& file, const std::optional<std::string>& column, double resolution);

// A sweep's list of cases: a column per swept key, a row per case.
struct CaseTable {
  std::vector<std::string> names;            // the header, one swept key per column
  std::vector<std::vector<double>> columns;  // columns[c][i]: case i's value of names[c]
};

// Reads a CSV file of cases with the same rules for size, lines, comments and
// header as ReadTimeTable: the header's names are distinct and none empty,
// every row holds one finite number per column, and there is at least one row.
CaseTable ReadCaseTable(const std::filesystem::path& file);

}  // namespace scenario
