// Plots of a run's CSV through gnuplot: panels of one or more columns, stacked over a shared time axis.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/atomic_file.h"

namespace cli {

// A CSV column drawn as a line.
struct PlotCurve {
  int column = 2;     // 1-based (1 is time)
  std::string title;  // its entry in the panel's key
};

// A constant drawn dashed across the panel, such as a controller's set point.
struct PlotLevel {
  double value = 0.0;
  std::string title;
};

// A panel shows a key of its curves and levels when it has more than one.
struct PlotPanel {
  std::vector<PlotCurve> curves;
  std::string label;  // y-axis label, with the unit
  std::vector<PlotLevel> levels;
};

// Draws a PNG or SVG image (by the extension of image.destination()) of the
// given columns of the complete CSV file `csv` into image's temporary file,
// the time axis spanning the run from `start` to `stop` (s),
// checks that gnuplot wrote a whole image, and finishes `image`; committing
// it is the caller's. gnuplot runs from a fixed argument vector and reads its
// script on standard input; no text reaches a shell. Throws
// std::runtime_error naming the image when gnuplot fails or leaves an image
// cut short (a PNG without its final IEND chunk, an SVG without its closing
// tag: what a full disk leaves even when gnuplot exits 0).
void DrawPlot(const std::filesystem::path& csv, AtomicFile& image, std::string_view title,
              const std::vector<PlotPanel>& panels, double start, double stop);

// Whether `image` is drawn as SVG (by its extension) rather than PNG.
bool PlotsSvg(const AtomicFile& image);

// Runs a gnuplot script that writes image.temporary() and checks and
// finishes the image as DrawPlot does.
void DrawScript(const std::string& script, AtomicFile& image);

// Throws as DrawPlot would for a text that no gnuplot string carries (a
// control character in the title, a label or a path) or when there is no
// gnuplot to run, so that a run refuses its plot before it starts instead of
// after. `csv` is the log's destination.
void CheckPlot(const std::filesystem::path& csv, const AtomicFile& image, std::string_view title,
               const std::vector<PlotPanel>& panels, double start, double stop);

// The first lines of a plot's script: a 900-pixel-wide PNG or SVG terminal `height` pixels high, writing to `target`.
std::string PlotTerminal(const std::filesystem::path& target, bool svg, int height);

// The gnuplot script for DrawPlot, writing to `target`.
std::string PlotScript(const std::filesystem::path& csv, const std::filesystem::path& target, bool svg,
                       std::string_view title, const std::vector<PlotPanel>& panels, double start, double stop);

// A gnuplot single-quoted string: inside one, only a doubled quote is special.
// Throws std::runtime_error for control characters, which no quoting carries.
std::string GnuplotQuote(std::string_view text);

}  // namespace cli
