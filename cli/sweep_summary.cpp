// Writing a sweep's summary.
#include "cli/sweep_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "scenario/message_text.h"

namespace cli {

namespace {

// A metric: empty where undefined (NaN).
std::string Number(double value) { return std::isnan(value) ? std::string() : fmt::format("{}", value); }

}  // namespace

std::string ValueText(const toml::node& node) {
  if (const auto* floating = node.as_floating_point()) return fmt::format("{}", floating->get());
  if (const auto* integer = node.as_integer()) return fmt::format("{}", integer->get());
  if (const auto* boolean = node.as_boolean()) return boolean->get() ? "true" : "false";
  // Escaped to one line here, because `CsvField` would otherwise keep a line break inside the
  // quoted field.
  if (const auto* text = node.as_string()) return scenario::SafeLine(text->get());
  std::ostringstream formatted;
  node.visit([&](const auto& concrete) { formatted << concrete; });
  std::string line = formatted.str();
  // What is left, such as an array, a table or a date, is printed as TOML. Line breaks in that
  // print become spaces first, so `SafeLine` has none to escape.
  std::replace(line.begin(), line.end(), '\n', ' ');
  return scenario::SafeLine(line);
}

std::string CsvField(std::string_view text) {
  // Plain text passes unchanged. Otherwise the text is wrapped and its quotes doubled: say "hi"
  // becomes "say ""hi""".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

namespace {

// Fields separated by commas, each quoted as CSV needs.
class Line {
 public:
  void Add(std::string_view text) {
    // A flag and not `text_.empty()`: after an empty first field the text is still empty, yet the
    // next field needs its comma.
    if (started_) text_ += ',';
    started_ = true;
    text_ += CsvField(text);
  }
  // Moves the text out, so a `Line` is finished after this call.
  std::string End() { return std::move(text_) + '\n'; }

 private:
  std::string text_;
  bool started_ = false;
};

}  // namespace

std::string SummaryHeader(const scenario::SweepPlan& plan, std::span<const std::string> metricColumns) {
  Line line;
  line.Add("case");
  for (const std::string& key : plan.keys) line.Add(key);
  line.Add("status");
  for (const std::string& column : metricColumns) line.Add(column);
  return line.End();
}

std::string SummaryRow(const CaseResult& result, std::span<const scenario::SweepValue> values,
                       std::size_t metricColumns) {
  Line line;
  line.Add(fmt::format("{}", result.index + 1));
  for (const scenario::SweepValue& value : values) line.Add(ValueText(*value));
  line.Add(scenario::SafeLine(result.status));
  for (std::size_t m = 0; m < metricColumns; ++m) {
    // Missing metrics become empty fields, so the row is as wide as the header; `ReadSummary`
    // refuses a row of another width.
    line.Add(m < result.metrics.size() ? Number(result.metrics[m]) : std::string());
  }
  return line.End();
}

}  // namespace cli
