// The summary of a sweep as CSV: one row per case, in case order.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/sweep_result.h"
#include "scenario/sweep_plan.h"

namespace cli {

// "case" (from 1), every swept key, "status", then `metricColumns`. Each row
// holds the case's values (numbers in the shortest form that reads back as
// the same double, as the run CSV writes them), its status ("ok" or the
// failure's message, escaped to one line) and its metrics, empty where
// undefined or where the case failed. Fields holding a comma, a quote or a
// line break are quoted. `results` holds every case, in order.
std::string SummaryCsv(const scenario::SweepPlan& plan, std::span<const std::string> metricColumns,
                       std::span<const CaseResult> results);

// A swept value as the summary and messages show it: numbers as the run CSV
// writes them, strings escaped to one line, arrays and tables as TOML.
std::string ValueText(const toml::node& node);

// A CSV field: quoted (quotes doubled) when it holds a comma, quote or line break.
std::string CsvField(std::string_view text);

}  // namespace cli
