// Reading time tables from CSV files.
#include "cli/table_file.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>

namespace cli {

namespace {

// Turns CSV text into two parallel vectors, one line at a time, and stops at the first bad line
// with an exception naming the file and line. Each line is trimmed, skipped if blank or a comment,
// cut at commas, and its time and value fields are converted to doubles. The first row left after
// skipping settles whether there is a header and which field holds the value; the rows after it
// rely on that choice.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The fields are views into `line`, so they are valid only until that text changes. Empty fields
// are kept: "1,,2," gives "1", "", "2" and "". Quotes have no meaning, and a comma inside them
// still splits.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t begin = 0;;) {
    const std::size_t comma = line.find(',', begin);
    fields.push_back(Trim(line.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin)));
    if (comma == std::string_view::npos) return fields;
    begin = comma + 1;
  }
}

// std::from_chars takes no leading plus, so one is dropped first. The whole field must be used up:
// "1.5s" gives nullopt, as does an empty field. "inf" and "nan" do parse, which is why
// ReadTimeTable tests for finite values itself.
std::optional<double> ParseNumber(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
  return value;
}

}  // namespace

TimeTable ReadTimeTable(const std::filesystem::path& file, const std::optional<std::string>& column) {
  std::ifstream stream(file);
  if (!stream) throw TableFileError(fmt::format("cannot read '{}': {}", file.string(), std::strerror(errno)));

  TimeTable table;
  std::size_t valueColumn = 1;
  bool seenRow = false;
  std::string line;
  for (int lineNumber = 1; std::getline(stream, line); ++lineNumber) {
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    const std::vector<std::string_view> fields = SplitFields(text);
    const auto fail = [&](std::string_view what) {
      throw TableFileError(fmt::format("'{}' line {}: {}", file.string(), lineNumber, what));
    };

    if (!seenRow) {
      seenRow = true;
      if (!ParseNumber(fields.front())) {  // the header
        if (column) {
          std::size_t i = 0;
          while (i < fields.size() && fields[i] != *column) ++i;
          if (i == fields.size()) fail(fmt::format("no column named '{}' in the header", *column));
          if (i == 0) fail(fmt::format("column '{}' is the time column", *column));
          valueColumn = i;
        }
        continue;
      }
      if (column) fail(fmt::format("no header row to find column '{}' in", *column));
    }

    if (fields.size() <= valueColumn) {
      fail(fmt::format("{} field(s), the value is in field {}", fields.size(), valueColumn + 1));
    }
    const auto time = ParseNumber(fields[0]);
    const auto value = ParseNumber(fields[valueColumn]);
    if (!time || !std::isfinite(*time)) fail(fmt::format("time '{}' is not a finite number", fields[0]));
    if (!value || !std::isfinite(*value)) fail(fmt::format("value '{}' is not a finite number", fields[valueColumn]));
    // Written as a negated "greater than", so an equal time is refused too.
    if (!table.times.empty() && !(*time > table.times.back())) {
      fail(fmt::format("time {} does not increase (after {})", *time, table.times.back()));
    }
    table.times.push_back(*time);
    table.values.push_back(*value);
  }
  // std::getline ends the loop on a read error just as at the end of the file; without this test a
  // partly read table would pass as complete.
  if (stream.bad()) throw TableFileError(fmt::format("cannot read '{}': {}", file.string(), std::strerror(errno)));
  if (table.times.empty()) throw TableFileError(fmt::format("'{}' holds no rows of time and value", file.string()));
  return table;
}

}  // namespace cli
