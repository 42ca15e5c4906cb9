// Plots of a run's CSV through gnuplot: one panel per output, stacked over a shared time axis.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct PlotPanel {
  int column = 2;     // 1-based CSV column (1 is time)
  std::string label;  // y-axis label, with the unit
};

// Writes a PNG or SVG image (by the extension of `image`) of the given
// columns of `csv`. gnuplot runs from a fixed argument vector and reads its
// script on standard input; no text reaches a shell. The image appears only
// when gnuplot succeeded. Throws std::runtime_error when it did not.
void WritePlot(const std::filesystem::path& csv, const std::filesystem::path& image, std::string_view title,
               const std::vector<PlotPanel>& panels);

// The gnuplot script for WritePlot, writing to `target`.
std::string PlotScript(const std::filesystem::path& csv, const std::filesystem::path& target, bool svg,
                       std::string_view title, const std::vector<PlotPanel>& panels);

// A gnuplot single-quoted string: inside one, only a doubled quote is special.
// Throws std::runtime_error for control characters, which no quoting carries.
std::string GnuplotQuote(std::string_view text);

}  // namespace cli
