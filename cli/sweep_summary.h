// The summary of a sweep as CSV: one row per case, in case order.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/sweep_result.h"
#include "scenario/sweep_plan.h"

namespace cli {

// The summary is written a row at a time, in case order, so that it never
// sits whole in memory. Its header: "case", every swept key, "status", then
// `metricColumns`.
std::string SummaryHeader(const scenario::SweepPlan& plan, std::span<const std::string> metricColumns);

// The row of one case: its number (from 1), its values (numbers in the
// shortest form that reads back as the same double, as the run CSV writes
// them), its status ("ok" or the failure's message, escaped to one line) and
// its metrics, empty where undefined or where the case failed. Fields holding
// a comma, a quote or a line break are quoted.
std::string SummaryRow(const CaseResult& result, std::span<const scenario::SweepValue> values,
                       std::size_t metricColumns);

// A swept value as the summary and messages show it: numbers as the run CSV
// writes them, strings escaped to one line, arrays and tables as TOML.
std::string ValueText(const toml::node& node);

// A CSV field: quoted (quotes doubled) when it holds a comma, quote or line break.
std::string CsvField(std::string_view text);

}  // namespace cli
