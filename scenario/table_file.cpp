// Reading time tables from CSV files.
#include "scenario/table_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "scenario/message_text.h"
#include "scenario/regular_file.h"

namespace scenario {

namespace {

// Turns CSV text into numeric tables, one for time series and one for sweep cases. ForEachRow
// loads the whole file, skips blank and comment lines, and passes each remaining row, split into
// trimmed fields, to a callback supplied by ReadTimeTable or ReadCaseTable. The first row reaches
// the callback as the header and sets what later rows are checked against: the value column's
// index or the list of names. A bad row throws TableFileError with the file and line in front, so
// a caller gets a complete table or none.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The fields are views into `line`, and quotes have no special meaning. Empty fields are kept:
// "1,,3" gives three fields and "1," gives two, the second empty.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t begin = 0;;) {
    const std::size_t comma = line.find(',', begin);
    fields.push_back(
        Trim(line.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin)));
    if (comma == std::string_view::npos) return fields;
    begin = comma + 1;
  }
}

std::optional<double> ParseNumber(std::string_view field) {
  // std::from_chars accepts a minus sign but no leading plus, so one plus is dropped first.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The whole field must be consumed, so "1.5s" is no number, and neither is "1e999", which is out
  // of range. "inf" and "nan" do parse, which is why the readers test for finite values
  // separately.
  if (error != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
  return value;
}

// A line of a table file, for messages.
struct Line {
  const std::string& file;  // shown escaped
  std::size_t number;
  TableFileError Error(std::string_view what) const {
    return TableFileError(fmt::format("{}:{}: {}", file, number, what));
  }
};

// A header row names its columns; a number among them means the row may be data.
void RejectNumbersInHeader(const std::vector<std::string_view>& fields, std::string_view example, const Line& line) {
  // The predicate tests whether the optional holds a value, not the value itself, so a field of
  // "0" counts as a number.
  const auto number = std::find_if(fields.begin(), fields.end(), [](std::string_view f) { return ParseNumber(f); });
  if (number != fields.end()) {
    const std::string kHeader =
        fmt::format("the first row is the header, which names the columns (such as {})", example);
    // Picks the message: "0,1" holds only numbers, while "time,5" reports '5' as the number and
    // 'time' as the word that keeps the row from being data.
    const auto word = std::find_if(fields.begin(), fields.end(), [](std::string_view f) { return !ParseNumber(f); });
    if (word == fields.end()) throw line.Error(fmt::format("{}, but it holds only numbers", kHeader));
    throw line.Error(fmt::format("{}, but '{}' is a number; if the row is data, '{}' is not a number", kHeader,
                                 Shown(*number), Shown(*word)));
  }
}

// The index of the value column named by the header `fields`.
std::size_t ReadHeader(const std::vector<std::string_view>& fields, const std::optional<std::string>& column,
                       const Line& line) {
  RejectNumbersInHeader(fields, "time,value", line);
  // Index 1 is returned even for a header with one column; the field count check on the data rows
  // then reports it.
  if (!column) return 1;
  const auto named = std::find(fields.begin(), fields.end(), *column);
  if (named == fields.end()) throw line.Error(fmt::format("no column named '{}' in the header", Shown(*column)));
  if (named == fields.begin()) throw line.Error(fmt::format("column '{}' is the time column", Shown(*column)));
  return static_cast<std::size_t>(named - fields.begin());
}

// Calls `visit(fields, line, header)` for every row of a table file that is
// not blank or a comment, `header` true for the first; returns that row's
// line number, 0 for a file without rows.
template <typename Visit>
std::size_t ForEachRow(const std::filesystem::path& file, const std::string& name, Visit visit) {
  // Owns the bytes that every field view points into, so a visitor must copy whatever it keeps
  // beyond the call.
  std::string content;
  try {
    content = ReadRegularFile(file, kTableSizeLimit);
  } catch (const InputFileError& error) {
    throw TableFileError(error.what());
  }
  std::size_t headerLine = 0;
  std::size_t lineNumber = 0;
  for (std::size_t begin = 0; begin < content.size();) {
    // The last line may lack a newline: find then gives npos and min cuts it to the content's
    // size. `begin` ends up past the size, which stops the loop.
    const std::size_t end = std::min(content.find('\n', begin), content.size());
    const std::string_view text(content.data() + begin, end - begin);
    begin = end + 1;
    // Counted before any line is skipped, so messages give the line's position in the file, blank
    // and comment lines included.
    const Line line{name, ++lineNumber};
    if (text.size() > kTableLineLimit) {
      throw line.Error(fmt::format("the line is longer than {}", SizeText(kTableLineLimit)));
    }
    const std::string_view row = Trim(text);
    if (row.empty() || row.front() == '#') continue;
    // Lines count from 1, so 0 can stand for "no header seen yet".
    const bool header = headerLine == 0;
    if (header) headerLine = lineNumber;
    visit(SplitFields(row), line, header);
  }
  return headerLine;
}

}  // namespace

TimeTable ReadTimeTable(const std::filesystem::path& file, const std::optional<std::string>& column,
                        double resolution) {
  const std::string name = Shown(file.string());
  TimeTable table;
  std::size_t valueColumn = 1;
  const std::size_t headerLine =
      ForEachRow(file, name, [&](const std::vector<std::string_view>& fields, const Line& line, bool header) {
        if (header) {
          valueColumn = ReadHeader(fields, column, line);
          return;
        }
        // A row may have more fields than needed but must reach the value column: with index 1,
        // the row "5" fails with "1 field(s), the value is in field 2".
        if (fields.size() <= valueColumn) {
          throw line.Error(fmt::format("{} field(s), the value is in field {}", fields.size(), valueColumn + 1));
        }
        // Checks unused columns too. The dereferences of ParseNumber below rely on this loop
        // having passed.
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (ParseNumber(fields[i])) continue;
          const std::string cell = i == 0 ? "time" : i == valueColumn ? "value" : fmt::format("field {}", i + 1);
          throw line.Error(fmt::format("{} '{}' is not a number", cell, Shown(fields[i])));
        }
        const double time = *ParseNumber(fields[0]);
        const double value = *ParseNumber(fields[valueColumn]);
        if (!std::isfinite(time)) throw line.Error(fmt::format("time '{}' is not a finite number", Shown(fields[0])));
        if (!std::isfinite(value)) {
          throw line.Error(fmt::format("value '{}' is not a finite number", Shown(fields[valueColumn])));
        }
        // The first row has no predecessor to compare with. With a resolution of 0.01, a time of
        // 1.001 after 1 increases but is still refused.
        if (!table.times.empty()) {
          const double previous = table.times.back();
          if (!(time > previous)) throw line.Error(fmt::format("time {} does not increase (after {})", time, previous));
          if (time - previous < resolution) {
            throw line.Error(
                fmt::format("time {} is closer to the previous time {} than the run's time resolution {:.2g} s", time,
                            previous, resolution));
          }
        }
        table.times.push_back(time);
        table.values.push_back(value);
      });
  if (table.times.empty()) {
    if (headerLine == 0) throw TableFileError(fmt::format("'{}' holds no rows of time and value", name));
    throw TableFileError(
        fmt::format("'{}' holds no rows of time and value below its header (line {})", name, headerLine));
  }
  return table;
}

CaseTable ReadCaseTable(const std::filesystem::path& file) {
  const std::string name = Shown(file.string());
  CaseTable table;
  const std::size_t headerLine =
      ForEachRow(file, name, [&](const std::vector<std::string_view>& fields, const Line& line, bool header) {
        if (header) {
          RejectNumbersInHeader(fields, "inputs.rotor_e_cmd.kp,parameters.phi_e_init", line);
          for (const std::string_view field : fields) {
            // Names are appended one at a time, so size() + 1 is the position, from 1, of the
            // column being checked.
            if (field.empty()) throw line.Error(fmt::format("column {} has no name", table.names.size() + 1));
            if (std::find(table.names.begin(), table.names.end(), field) != table.names.end()) {
              throw line.Error(fmt::format("column '{}' is named twice", Shown(field)));
            }
            table.names.emplace_back(field);
          }
          // Sized once all names are known, so that columns[i] stays parallel to names[i] and the
          // data rows can index it directly.
          table.columns.resize(table.names.size());
          return;
        }
        if (fields.size() != table.names.size()) {
          throw line.Error(
              fmt::format("{} field(s) for the {} columns of the header", fields.size(), table.names.size()));
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
          const std::optional<double> value = ParseNumber(fields[i]);
          if (!value || !std::isfinite(*value)) {
            throw line.Error(fmt::format("'{}' ({}) is not a finite number", Shown(fields[i]), Shown(table.names[i])));
          }
          table.columns[i].push_back(*value);
        }
      });
  // `columns` is empty when no header was seen, and testing that first keeps columns[0] valid.
  // Looking at one column is enough, since each accepted row adds a value to all of them.
  if (table.columns.empty() || table.columns[0].empty()) {
    if (headerLine == 0) throw TableFileError(fmt::format("'{}' holds no cases", name));
    throw TableFileError(fmt::format("'{}' holds no cases below its header (line {})", name, headerLine));
  }
  return table;
}

}  // namespace scenario
