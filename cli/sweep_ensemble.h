// Statistics over a sweep's cases on a common time grid: per output, the mean, the standard deviation and quantiles.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/sweep_check.h"
#include "cli/sweep_runner.h"

namespace cli {

// The times every case is read at: start, start + step, ... below stop, then
// stop itself (the last interval may be shorter). Each time is start + i * step,
// computed alone, so a run logging on the same grid hits them exactly.
struct EnsembleGrid {
  double start = 0.0, stop = 0.0, step = 0.0;
  std::size_t points = 0;
  double Time(std::size_t point) const;
};

// What the sweep file's [ensemble] table and the command line ask for.
struct EnsembleSettings {
  EnsembleGrid grid;
  std::vector<double> quantiles;             // increasing, in [0, 1]
  std::vector<std::string> outputs;          // the output elements' names, as the run CSV has them
  std::vector<std::string> labels;           // their plot axes' labels, with the unit
  std::optional<std::string> heatMap;        // a summary metric drawn over a two-key grid
  std::optional<std::size_t> heatColumn;     // its index among the metrics
  std::optional<std::filesystem::path> csv;  // the ensemble file, when asked for
};

// The settings when the sweep asks for an ensemble (an [ensemble] table,
// --ensemble or --plot), else nullopt. The ensemble file goes beside the
// summary, SUMMARY-STEM.ensemble.csv (a summary that is no file has none). Throws ScenarioError for a malformed
// table, a swept start or stop time, a heat map that names no metric or a
// sweep that is no grid over two keys.
std::optional<EnsembleSettings> ReadEnsemble(const SweepRequest& request, const CheckedSweep& sweep,
                                             const std::filesystem::path& summary);

// What the processes compare of the settings, beside the plan.
std::string EnsembleFacts(const EnsembleSettings& settings);

// The rows of one run read at the grid's times, linear between logged rows
// (at a time with two rows, an input's jump, the later one).
class GridSampler {
 public:
  GridSampler(const EnsembleGrid& grid, std::size_t outputs);
  void Record(double t, std::span<const double> outputs);
  // Every point's outputs, point by point; NaN past the last logged row.
  std::vector<double> Values();

 private:
  const EnsembleGrid& grid_;
  std::size_t outputs_;
  std::size_t next_ = 0;
  double previousT_ = 0.0;
  std::vector<double> previous_;
  std::vector<double> values_;
};

// Every succeeded case's samples, held on process 0 until the statistics are
// written: cases x points x outputs doubles. The statistics of each point
// and output are taken over the cases in case order and the quantiles from
// the sorted values, so they are the same bits however the cases arrived.
class EnsembleStore {
 public:
  // Throws ScenarioError when the store would take more than half of the
  // machine's memory, with what it needs.
  EnsembleStore(const EnsembleSettings& settings, std::size_t cases);
  // Safe to call from several threads for different cases.
  void Add(std::size_t index, std::span<const double> samples);
  // The CSV: "time", then per output NAME.mean, NAME.sd, NAME.qP per
  // quantile P; one row per grid point. Empty fields where no case succeeded
  // (and sd for fewer than two).
  std::string Csv() const;
  // Per output, whether some case gave it a value that is not NaN.
  std::vector<bool> Drawable() const;

 private:
  const EnsembleSettings& settings_;
  std::size_t cases_;
  std::size_t width_;  // doubles per case
  std::unique_ptr<double[]> samples_;
  std::vector<char> present_;  // not bits: threads set neighbouring cases
};

}  // namespace cli
