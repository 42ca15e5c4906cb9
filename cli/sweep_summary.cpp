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
  if (const auto* text = node.as_string()) return scenario::SafeLine(text->get());
  std::ostringstream formatted;
  node.visit([&](const auto& concrete) { formatted << concrete; });
  std::string line = formatted.str();
  std::replace(line.begin(), line.end(), '\n', ' ');
  return scenario::SafeLine(line);
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string SummaryCsv(const scenario::SweepPlan& plan, std::span<const std::string> metricColumns,
                       std::span<const CaseResult> results) {
  fmt::memory_buffer out;
  const auto field = [&](std::string_view text, bool first = false) {
    if (!first) out.push_back(',');
    const std::string shown = CsvField(text);
    out.append(shown.data(), shown.data() + shown.size());
  };
  field("case", true);
  for (const std::string& key : plan.keys) field(key);
  field("status");
  for (const std::string& column : metricColumns) field(column);
  out.push_back('\n');
  for (const CaseResult& result : results) {
    field(fmt::format("{}", result.index + 1), true);
    for (const scenario::SweepValue& value : plan.cases.at(result.index)) field(ValueText(*value));
    field(scenario::SafeLine(result.status));
    for (std::size_t m = 0; m < metricColumns.size(); ++m) {
      field(m < result.metrics.size() ? Number(result.metrics[m]) : std::string());
    }
    out.push_back('\n');
  }
  return fmt::to_string(out);
}

}  // namespace cli
