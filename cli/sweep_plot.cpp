// The gnuplot script of a sweep's plot.
#include "cli/sweep_plot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cli/number_text.h"
#include "cli/plot.h"
#include "cli/sweep_summary.h"

namespace cli {

namespace {

// Builds a gnuplot script as text, with its data written inline. SweepPlotScript stacks one panel
// per output from the top down and puts the heat map, if given, underneath; positions are
// fractions of the total height. A HeatMap is first filled by Add, one result at a time, and Panel
// then draws the cells that hold finite values. gnuplot settings carry over from one panel to the
// next, so each panel sets or unsets what it depends on.
constexpr int kPanelHeight = 220, kHeatHeight = 440, kTitleHeight = 60;
constexpr std::size_t kMostTics = 12;

// A panel with nothing to draw (every case failed, or its values are NaN):
// gnuplot refuses a plot whose points are all undefined, so it plots a line
// outside a fixed range under a label instead.
constexpr std::string_view kNothingToDraw =
    "set label 1 'no value to draw' at graph 0.5, 0.5 center\n"
    "set yrange [0:1]\nplot -1 notitle\nunset label 1\nset autoscale y\n";

std::string Number(double value) {
  char text[kShortestNumberRoom];
  return std::string(text, WriteShortest(text, value));
}

// Tic labels for the values of one axis, at most kMostTics of them.
std::string Tics(const std::vector<std::string>& values) {
  // Rounds the division up so that the labels never exceed the limit: 30 values give a stride of 3
  // and ten labels, at 0, 3 and so on up to 27.
  const std::size_t stride = (values.size() + kMostTics - 1) / kMostTics;
  std::string tics;
  for (std::size_t i = 0; i < values.size(); i += std::max<std::size_t>(stride, 1)) {
    tics += fmt::format("{}{} {}", tics.empty() ? "" : ", ", GnuplotQuote(values[i]), i);
  }
  return "(" + tics + ")";
}

}  // namespace

// The plan must have at least two keys, or at() throws. Cells start as NaN, so a case that is
// never added stays blank.
HeatMap::HeatMap(const scenario::SweepPlan& plan, std::string metric, std::size_t column)
    : xKey_(plan.keys.at(0)),
      yKey_(plan.keys.at(1)),
      metric_(std::move(metric)),
      column_(column),
      xValues_(plan.axes[0].count),
      yValues_(plan.axes[1].count),
      cells_(plan.caseCount, std::numeric_limits<double>::quiet_NaN()) {}

void HeatMap::Add(const CaseResult& result, std::span<const scenario::SweepValue> values) {
  // With 4 values of the second key, case 6 is cell (1, 2). Axis labels come from the first case
  // of each row and column, and are taken before the metric is looked up, so a result without that
  // metric still labels its axis.
  const std::size_t i = result.index / yValues_.size(), j = result.index % yValues_.size();
  if (j == 0) xValues_[i] = ValueText(*values[0]);
  if (i == 0) yValues_[j] = ValueText(*values[1]);
  if (column_ < result.metrics.size()) cells_[result.index] = result.metrics[column_];
}

std::string HeatMap::Panel(double origin, double size) const {
  std::string script = "$heat << EOD\n";
  bool any = false;
  for (std::size_t c = 0; c < cells_.size(); ++c) {
    if (std::isfinite(cells_[c])) {
      // The commas rely on the datafile separator that SweepPlotScript sets before it calls Panel.
      script += fmt::format("{},{},{}\n", c / yValues_.size(), c % yValues_.size(), Number(cells_[c]));
      any = true;
    }
  }
  script += "EOD\n";
  auto out = std::back_inserter(script);
  fmt::format_to(out, "set origin 0,{}\nset size 1,{}\n", Number(origin), Number(size));
  // Cells are centred on whole numbers, so the half unit on either side shows the outer ones in
  // full: 4 values span -0.5 to 3.5.
  fmt::format_to(out, "set xrange [-0.5:{}]\nset yrange [-0.5:{}]\n", Number(xValues_.size() - 0.5),
                 Number(yValues_.size() - 0.5));
  fmt::format_to(out, "set xtics {}\nset ytics {}\n", Tics(xValues_), Tics(yValues_));
  fmt::format_to(out, "set xlabel {}\nset ylabel {}\nset cblabel {}\n", GnuplotQuote(xKey_), GnuplotQuote(yKey_),
                 GnuplotQuote(metric_));
  script += "unset key\nunset grid\n";
  if (!any) return script + std::string(kNothingToDraw);
  // The two constants 0.5 are half-widths, which makes neighbouring boxes touch; the third data
  // column picks the colour.
  script +=
      "set palette defined (0 '#1a9850', 1 '#ffffbf', 2 '#d73027')\n"
      "plot $heat using 1:2:(0.5):(0.5):3 with boxxyerror fillstyle solid noborder palette\n";
  return script;
}

std::string SweepPlotScript(const std::filesystem::path& target, bool svg, std::string_view title,
                            const EnsembleSettings& settings, const std::string& ensembleCsv,
                            const std::vector<bool>& drawable, const HeatMap* heat) {
  const std::size_t outputs = settings.outputs.size(), quantiles = settings.quantiles.size();
  // Three outputs and a heat map give 60 + 3 * 220 + 440 = 1160.
  const int height = kTitleHeight + kPanelHeight * static_cast<int>(outputs) + (heat != nullptr ? kHeatHeight : 0);
  std::string script = PlotTerminal(target, svg, height);
  auto out = std::back_inserter(script);
  // The CSV must end with a newline, since gnuplot looks for EOD on a line of its own.
  script += "$ensemble << EOD\n" + ensembleCsv + "EOD\n";
  script += "set datafile separator ','\nset datafile missing ''\nset lmargin 12\n";
  fmt::format_to(out, "set multiplot title {}\n", GnuplotQuote(title));
  const auto median = std::find(settings.quantiles.begin(), settings.quantiles.end(), 0.5);
  // Without a 0.5 quantile this equals the number of quantiles; it is used only under the check
  // that one was found.
  const std::size_t medianAt = static_cast<std::size_t>(median - settings.quantiles.begin());
  const double panel = static_cast<double>(kPanelHeight) / height;
  double top = 1.0 - static_cast<double>(kTitleHeight) / height;
  for (std::size_t e = 0; e < outputs; ++e) {
    top -= panel;
    // gnuplot counts columns from 1, and column 1 is the time. Each output has two columns ahead
    // of its quantiles, so with 3 quantiles the first output's start at 4 and the second's at 9.
    const std::size_t first = 2 + e * (2 + quantiles) + 2;  // the column of the lowest quantile
    fmt::format_to(out, "set origin 0,{}\nset size 1,{}\n", Number(top), Number(panel));
    fmt::format_to(out, "set xrange [{}:{}]\nset grid\nset key top right opaque\n", Number(settings.grid.start),
                   Number(settings.grid.stop));
    fmt::format_to(out, "set ylabel {}\n", GnuplotQuote(settings.labels[e]));
    script += e + 1 == outputs ? "set xlabel 'time [s]'\n" : "unset xlabel\n";
    if (!drawable[e]) {
      script += kNothingToDraw;
      continue;
    }
    std::string plot = "plot ";
    // A band needs two edges. The first and last quantiles serve as the lowest and highest, so the
    // settings must list them in ascending order.
    if (quantiles > 1) {
      plot += fmt::format("$ensemble skip 1 using 1:{}:{} with filledcurves fillcolor '#9ecae1' title {}, ", first,
                          first + quantiles - 1,
                          GnuplotQuote(fmt::format("q{} to q{}", Number(settings.quantiles.front()),
                                                   Number(settings.quantiles.back()))));
    }
    if (median != settings.quantiles.end()) {
      plot += fmt::format("$ensemble skip 1 using 1:{} with lines linewidth 1.5 linecolor '#08519c' title 'median'",
                          first + medianAt);
    }
    // The band's entry ends in a comma for the median to follow; with no median, gnuplot would
    // expect another entry after it.
    if (plot.ends_with(", ")) plot.resize(plot.size() - 2);
    script += plot + "\n";
  }
  if (heat != nullptr) {
    script += "unset xlabel\n";
    // What remains below the last output panel is exactly the heat map's share, so its origin
    // comes to 0, up to rounding.
    script += heat->Panel(top - static_cast<double>(kHeatHeight) / height, static_cast<double>(kHeatHeight) / height);
  }
  // A bare `set output` makes gnuplot close the target file.
  script += "unset multiplot\nset output\n";
  return script;
}

}  // namespace cli
