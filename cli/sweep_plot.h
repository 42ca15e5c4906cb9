// The plot of a sweep: per output, the ensemble's band and median over time; for a grid over two keys, a heat map.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/sweep_ensemble.h"
#include "cli/sweep_result.h"
#include "scenario/sweep_plan.h"

namespace cli {

// One metric over a grid of two keys, filled as the summary's rows are
// written: cell (i, j) is case i * n2 + j, the first key varying slowest.
class HeatMap {
 public:
  HeatMap(const scenario::SweepPlan& plan, std::string metric, std::size_t column);
  void Add(const CaseResult& result, std::span<const scenario::SweepValue> values);

  // A gnuplot panel of the cells, in the area `origin`, `size` (fractions of the canvas).
  std::string Panel(double origin, double size) const;

 private:
  std::string xKey_, yKey_, metric_;
  std::size_t column_;
  std::vector<std::string> xValues_, yValues_;
  std::vector<double> cells_;
};

// The gnuplot script drawing, into `target`, one panel per output with the
// band between the lowest and the highest quantile and the median (the 0.5
// quantile) of `ensembleCsv` (as EnsembleStore::Csv writes it), then the heat
// map, if any; an output that is not `drawable` (EnsembleStore::Drawable)
// gets a panel that says so. The data travel inside the script. Throws
// std::runtime_error for a text that no gnuplot string carries.
std::string SweepPlotScript(const std::filesystem::path& target, bool svg, std::string_view title,
                            const EnsembleSettings& settings, const std::string& ensembleCsv,
                            const std::vector<bool>& drawable, const HeatMap* heat);

}  // namespace cli
