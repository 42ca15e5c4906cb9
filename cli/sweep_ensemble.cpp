// The ensemble of a sweep: its settings, each case read at the grid's times, and the statistics over the cases.
#include "cli/sweep_ensemble.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "cli/number_text.h"
#include "cli/physical_memory.h"
#include "scenario/message_text.h"
#include "scenario/scenario_error.h"
#include "scenario/toml_reader.h"

namespace cli {

namespace {

// More grid points than this are a typo in the step, not a wish.
constexpr double kMaxPoints = 10'000'000;
// Without a step in the table, the span is cut into this many intervals, which makes 101 grid
// points.
constexpr std::size_t kDefaultIntervals = 100;

// WriteShortest returns the length it wrote, and the string is cut by that count, not by a
// terminator.
std::string Number(double value) {
  char text[kShortestNumberRoom];
  return std::string(text, WriteShortest(text, value));
}

// Keeps the list non-empty and strictly increasing, which the fields of the CSV rely on for their
// order. With no such key the defaults include 0.5, the median that a plot needs.
std::vector<double> ReadQuantiles(scenario::TableReader& reader) {
  const toml::node* node = reader.Node("quantiles");
  if (node == nullptr) return {0.05, 0.5, 0.95};
  const toml::array* array = node->as_array();
  if (array == nullptr || array->empty()) reader.FailAt(*node, "quantiles", "expected a list of numbers in [0, 1]");
  std::vector<double> quantiles;
  for (const toml::node& element : *array) {
    const std::optional<double> value = element.value<double>();
    // Written as a negated range test so that a nan, which fails both comparisons, is refused too.
    if (!value || !(*value >= 0.0 && *value <= 1.0)) {
      reader.FailAt(element, "quantiles", "expected a list of numbers in [0, 1]");
    }
    if (!quantiles.empty() && *value <= quantiles.back()) {
      reader.FailAt(element, "quantiles", "expected increasing numbers, each once");
    }
    quantiles.push_back(*value);
  }
  return quantiles;
}

}  // namespace

// The last point returns stop itself, so no rounding of start + i * step can miss it. From 0 to 1
// by 0.3 there are five points: 0, 0.3, 0.6, 0.9 and 1.
double EnsembleGrid::Time(std::size_t point) const {
  return point + 1 < points ? start + static_cast<double>(point) * step : stop;
}

std::optional<EnsembleSettings> ReadEnsemble(const SweepRequest& request, const CheckedSweep& sweep,
                                             const std::filesystem::path& summary) {
  toml::table root = scenario::ParseTomlFile(request.sweep);
  scenario::TableReader top(request.sweep, root, "");
  const toml::table* table = top.Table("ensemble");
  if (table == nullptr && !request.ensemble && !request.plot) return std::nullopt;
  // With --ensemble or --plot but no table, an empty one stands in, and the reads below fall back
  // to their defaults. It must live as long as the reader.
  const toml::table empty;
  scenario::TableReader reader(request.sweep, table != nullptr ? *table : empty, "ensemble");

  // This has to come before the grid is built: the grid takes its ends from the first case alone,
  // so they may not vary between cases.
  for (const std::string& key : sweep.plan.keys) {
    if (key == "start_time" || key == "stop_time") {
      throw scenario::ScenarioError(
          fmt::format("{}: an ensemble reads every case on one time grid, so '{}' cannot be swept with it",
                      scenario::Shown(request.sweep.string()), key));
    }
  }
  const scenario::BlockDescription& description = *sweep.block.description;
  scenario::CaseGenerator cases(sweep.plan);
  const scenario::Scenario first =
      scenario::ParseScenario(scenario::CaseScenario(sweep.plan, cases.Next()), description);

  EnsembleSettings settings;
  EnsembleGrid& grid = settings.grid;
  grid.start = first.startTime;
  grid.stop = first.stopTime;
  const double span = grid.stop - grid.start;
  grid.step = reader.Number("step", span / static_cast<double>(kDefaultIntervals));
  // The negated comparison also catches a nan step. A span of zero makes the default step 0 and is
  // refused here as well. The limit on span / step is checked before the quotient is turned into a
  // point count.
  if (!(grid.step > 0.0) || !std::isfinite(grid.step) || span / grid.step > kMaxPoints) {
    reader.Fail("step", fmt::format("expected a time step above 0 that gives at most {:.0f} points from {} to {} s",
                                    kMaxPoints, Number(grid.start), Number(grid.stop)));
  }
  // A last interval shorter than a billionth of a step is rounding, not an interval.
  grid.points = static_cast<std::size_t>(std::ceil(span / grid.step - 1e-9)) + 1;
  settings.quantiles = ReadQuantiles(reader);
  if (request.plot &&
      std::find(settings.quantiles.begin(), settings.quantiles.end(), 0.5) == settings.quantiles.end()) {
    reader.Fail("quantiles", "the plot draws the median: add 0.5");
  }

  // Counts output elements across all ports, in step with the metric columns, three to an element.
  // With ports of widths 1 and 2, the last element has e = 2 and reads column 6. This relies on
  // the output metrics standing first in metricColumns.
  std::size_t e = 0;
  for (const scenario::NamedItem& port : description.outputs) {
    for (int i = 0; i < port.width; ++i, ++e) {
      std::string name = sweep.metricColumns[3 * e];  // NAME.final, NAME.min, NAME.max per element
      name.resize(name.size() - std::string_view(".final").size());
      // The label is built before the name is moved into outputs below. A unit of "-" counts as no
      // unit.
      settings.labels.push_back(port.unit.empty() || port.unit == "-" ? name
                                                                      : fmt::format("{} [{}]", name, port.unit));
      settings.outputs.push_back(std::move(name));
    }
  }

  settings.heatMap = reader.String("heat_map");
  if (settings.heatMap) {
    const auto column = std::find(sweep.metricColumns.begin(), sweep.metricColumns.end(), *settings.heatMap);
    if (column == sweep.metricColumns.end()) {
      reader.Fail("heat_map", fmt::format("'{}' is none of the summary's metrics", scenario::Shown(*settings.heatMap)));
    }
    // The number of keys is tested before axes[0] and axes[1] are read, which keeps both indexes
    // in range.
    const bool grid2 = sweep.plan.samples == 1 && sweep.plan.keys.size() == 2 && sweep.plan.axes[0].count > 0 &&
                       sweep.plan.axes[1].count > 0;
    if (!grid2) reader.Fail("heat_map", "a heat map needs a grid over exactly two keys, with no random keys");
    settings.heatColumn = static_cast<std::size_t>(column - sweep.metricColumns.begin());
  }
  reader.RejectUnknownKeys();

  // A request for --plot alone leaves csv unset. Otherwise a summary out/run.csv puts the ensemble
  // in out/run.ensemble.csv.
  if (table != nullptr || request.ensemble) {
    settings.csv = summary.parent_path() / (summary.stem().string() + ".ensemble.csv");
  }
  return settings;
}

// Covers the grid and the quantiles only; the heat map and the output names are not part of the
// text.
std::string EnsembleFacts(const EnsembleSettings& settings) {
  std::string facts = fmt::format("{} points from {} to {} s by {}; quantiles", settings.grid.points,
                                  Number(settings.grid.start), Number(settings.grid.stop), Number(settings.grid.step));
  for (const double q : settings.quantiles) facts += " " + Number(q);
  return facts;
}

// Samples lie point by point, element e of point p at p * outputs + e. They start as NaN, so
// points that no row reaches stay so. The grid is held by reference and must outlive the sampler.
GridSampler::GridSampler(const EnsembleGrid& grid, std::size_t outputs)
    : grid_(grid), outputs_(outputs), values_(grid.points * outputs, std::numeric_limits<double>::quiet_NaN()) {}

// Rows must come in order of time. A grid time equal to t is left pending, so a second row at the
// same t can still replace the first. With rows 10 and then 20 at t = 1, the point at 1 gets 20
// when the next later row arrives.
void GridSampler::Record(double t, std::span<const double> outputs) {
  if (previous_.empty()) {
    // Grid times before the first row (none, when the log starts at the start time) take its values.
    for (; next_ < grid_.points && grid_.Time(next_) < t; ++next_) {
      std::copy(outputs.begin(), outputs.end(), values_.begin() + static_cast<std::ptrdiff_t>(next_ * outputs_));
    }
  } else {
    // Pending grid times are never before previousT_, so two rows at one time do not enter this
    // loop and the division below never sees a zero interval. Between 0 at t = 0 and 10 at t = 1,
    // the point 0.25 gets 2.5.
    for (; next_ < grid_.points && grid_.Time(next_) < t; ++next_) {
      const double fraction = (grid_.Time(next_) - previousT_) / (t - previousT_);
      for (std::size_t e = 0; e < outputs_; ++e) {
        values_[next_ * outputs_ + e] = previous_[e] + (outputs[e] - previous_[e]) * fraction;
      }
    }
  }
  previousT_ = t;
  previous_.assign(outputs.begin(), outputs.end());
}

// Fills a point lying exactly on the last row's time, which Record left pending. The check for an
// empty previous_ keeps a run without rows at NaN. The samples are moved out, so call this once,
// after the last row.
std::vector<double> GridSampler::Values() {
  for (; next_ < grid_.points && grid_.Time(next_) <= previousT_ && !previous_.empty(); ++next_) {
    std::copy(previous_.begin(), previous_.end(), values_.begin() + static_cast<std::ptrdiff_t>(next_ * outputs_));
  }
  return std::move(values_);
}

EnsembleStore::EnsembleStore(const EnsembleSettings& settings, std::size_t cases)
    : settings_(settings), cases_(cases), width_(settings.grid.points * settings.outputs.size()), present_(cases, 0) {
  // Multiplied in floating point, where a huge sweep gives a large number instead of wrapping
  // round to a small one.
  const long double bytes = static_cast<long double>(cases) * static_cast<long double>(width_) * sizeof(double);
  const std::uint64_t memory = PhysicalMemoryBytes();
  const auto refuse = [&] {
    throw scenario::ScenarioError(fmt::format(
        "the ensemble needs {:.1f} GB on process 0 ({} cases x {} grid points x {} outputs x 8 bytes), more than "
        "half of this machine's {:.1f} GB; take a larger ensemble.step or fewer cases",
        static_cast<double>(bytes) / 1e9, cases, settings.grid.points, settings.outputs.size(),
        static_cast<double>(memory) / 1e9));
  };
  // A memory size of 0 skips this limit; a failed allocation below then ends in the same refusal.
  if (memory > 0 && bytes > static_cast<long double>(memory) / 2) refuse();
  try {
    // The doubles are left uninitialised, so a case's row may be read only once its present_ flag
    // is set.
    samples_.reset(new double[cases * width_]);  // filled as the cases arrive
  } catch (const std::bad_alloc&) {
    refuse();
  }
}

// The span must hold width_ doubles. With 101 points and 3 outputs a case takes 303, and case 2
// starts at 606. There is no lock, so the adding threads must be done before Csv or Drawable reads
// the store.
void EnsembleStore::Add(std::size_t index, std::span<const double> samples) {
  std::copy(samples.begin(), samples.end(), samples_.get() + index * width_);
  present_[index] = 1;
}

std::string EnsembleStore::Csv() const {
  std::string text = "time";
  for (const std::string& name : settings_.outputs) {
    text += fmt::format(",{}.mean,{}.sd", name, name);
    for (const double q : settings_.quantiles) text += fmt::format(",{}.q{}", name, Number(q));
  }
  text += '\n';
  std::vector<double> values;
  values.reserve(cases_);
  const std::size_t outputs = settings_.outputs.size();
  for (std::size_t point = 0; point < settings_.grid.points; ++point) {
    text += Number(settings_.grid.Time(point));
    for (std::size_t e = 0; e < outputs; ++e) {
      values.clear();
      for (std::size_t c = 0; c < cases_; ++c) {
        if (present_[c] != 0) values.push_back(samples_[c * width_ + point * outputs + e]);
      }
      const std::size_t n = values.size();
      // One comma each for mean, sd and the quantiles keeps the row aligned with the header: five
      // with three quantiles.
      if (n == 0) {
        text += std::string(2 + settings_.quantiles.size(), ',');
        continue;
      }
      double sum = 0.0;
      for (const double x : values) sum += x;
      const double mean = sum / static_cast<double>(n);
      double squares = 0.0;
      for (const double x : values) squares += (x - mean) * (x - mean);
      // Divides by n - 1, the sample deviation: 1, 2 and 3 have mean 2, squares 2 and sd 1. A
      // single case leaves the field empty.
      text += "," + Number(mean) + "," + (n > 1 ? Number(std::sqrt(squares / static_cast<double>(n - 1))) : "");
      // NaN has no place in the order std::sort needs, so one NaN among the cases makes all
      // quantiles of this point nan.
      if (std::any_of(values.begin(), values.end(), [](double x) { return std::isnan(x); })) {
        for (std::size_t q = 0; q < settings_.quantiles.size(); ++q) text += ",nan";
        continue;
      }
      std::sort(values.begin(), values.end());
      for (const double p : settings_.quantiles) {
        // Linear between the order statistics around (n - 1) p.
        const double h = static_cast<double>(n - 1) * p;
        const auto low = static_cast<std::size_t>(std::floor(h));
        // With five cases and p = 0.05, h is 0.2: a fifth of the way from the lowest value to the
        // second. At p = 1, low is the last index and has no neighbour above, so that value is
        // taken as it is.
        const double value = h > static_cast<double>(low) && low + 1 < n
                                 ? values[low] + (h - static_cast<double>(low)) * (values[low + 1] - values[low])
                                 : values[low];
        text += "," + Number(value);
      }
    }
    text += '\n';
  }
  return text;
}

std::vector<bool> EnsembleStore::Drawable() const {
  const std::size_t outputs = settings_.outputs.size();
  std::vector<bool> drawable(outputs, false);
  for (std::size_t c = 0; c < cases_; ++c) {
    if (present_[c] == 0) continue;
    for (std::size_t i = 0; i < width_; ++i) {
      // The remainder recovers the element from the point-by-point layout: with 3 outputs, i = 7
      // is element 1 of point 2.
      if (!std::isnan(samples_[c * width_ + i])) drawable[i % outputs] = true;
    }
  }
  return drawable;
}

}  // namespace cli
