// Time tables for the table source: two numeric columns read from a CSV file.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

struct TimeTable {
  std::vector<double> times;   // strictly increasing
  std::vector<double> values;
};

// What is wrong with a table file, "line 4: time 1 does not increase (after 2)".
class TableFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a CSV file of time and value. Blank lines and lines starting with '#'
// are skipped; a first row that is not numeric is the header. The value is the
// second column, or the column named `column` in the header. Every row needs
// at least as many fields as the chosen column, times must increase strictly,
// and every field used must be a finite number.
TimeTable ReadTimeTable(const std::filesystem::path& file, const std::optional<std::string>& column);

}  // namespace cli
