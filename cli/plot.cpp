// Running gnuplot on a run's CSV.
#include "cli/plot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/gnuplot_process.h"

namespace cli {

// Turns a CSV into a stacked multi-panel image by generating a gnuplot script and running it.
// DrawPlot gets the text from PlotScript, passes it to RunGnuplot, and finishes the image only
// after ImageComplete has looked at the bytes in its temporary file. Paths, title and labels enter
// the script through GnuplotQuote, which throws on control characters. CheckPlot builds a script
// in the same way and discards it, so that this throw can come before a simulation.
std::string GnuplotQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative,
    // compare below 0x20 and be refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      throw std::runtime_error(fmt::format("cannot plot: a control character in '{}'", text));
    }
    // Doubles the quote: it's becomes 'it''s'.
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string PlotTerminal(const std::filesystem::path& target, bool svg, int height) {
  std::string script;
  auto out = std::back_inserter(script);
  // noenhanced: signal names such as phi_e_deg are shown as written, not with subscripts.
  if (svg) {
    fmt::format_to(out, "set terminal svg noenhanced size 900,{} font 'sans,11'\n", height);
  } else {
    fmt::format_to(out, "set terminal pngcairo noenhanced size 900,{} font 'sans,10'\n", height);
  }
  fmt::format_to(out, "set output {}\n", GnuplotQuote(target.string()));
  return script;
}

std::string PlotScript(const std::filesystem::path& csv, const std::filesystem::path& target, bool svg,
                       std::string_view title, const std::vector<PlotPanel>& panels, double start, double stop) {
  const int height = 60 + 220 * static_cast<int>(panels.size());
  std::string script = PlotTerminal(target, svg, height);
  auto out = std::back_inserter(script);
  fmt::format_to(out, "data = {}\n", GnuplotQuote(csv.string()));
  script +=
      "set datafile separator ','\n"
      "set grid\n"
      "set lmargin 12\n"
      // A margin above and below each panel's values, so that a signal at its
      // extreme (a command at its limit) is not drawn on the frame.
      "set offsets 0, 0, graph 0.05, graph 0.05\n";
  // The run's own span, not gnuplot's rounding out to the next tic (3600 s drawn to 4000 s).
  fmt::format_to(out, "set xrange [{}:{}]\n", start, stop);
  fmt::format_to(out, "set multiplot layout {},1 title {}\n", panels.size(), GnuplotQuote(title));
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const bool last = i + 1 == panels.size();
    fmt::format_to(out, "set ylabel {}\n", GnuplotQuote(panels[i].label));
    script += last ? "set xlabel 'time [s]'\n" : "unset xlabel\n";
    const PlotPanel& panel = panels[i];
    script += panel.curves.size() + panel.levels.size() > 1 ? "set key top right opaque\n" : "unset key\n";
    std::vector<std::string> plots;
    for (const PlotCurve& curve : panel.curves) {
      plots.push_back(fmt::format("data skip 1 using 1:{} with lines linewidth 1.5 title {}", curve.column,
                                  GnuplotQuote(curve.title)));
    }
    for (const PlotLevel& level : panel.levels) {
      plots.push_back(
          fmt::format("{} with lines dashtype 2 linewidth 1.5 title {}", level.value, GnuplotQuote(level.title)));
    }
    fmt::format_to(out, "plot {}\n", fmt::join(plots, ", "));
  }
  script += "unset multiplot\nset output\n";
  return script;
}

namespace {

// A path as a message shows it: with one kind of separator throughout (a
// folder from the system and a name from a scenario may use different ones).
std::string Displayed(const std::filesystem::path& path) {
  return std::filesystem::path(path).make_preferred().string();
}

// Whether `file` holds a whole image: a PNG from its signature to its IEND
// chunk, or an SVG with an <svg element and its closing tag at the end.
bool ImageComplete(const std::filesystem::path& file, bool svg) {
  std::ifstream stream(file, std::ios::binary | std::ios::ate);
  if (!stream) return false;
  const auto size = static_cast<std::size_t>(stream.tellg());
  // A short or failed read gives an empty string, which matches no marker, so the image counts as
  // incomplete.
  const auto read = [&](std::size_t from, std::size_t count) {
    std::string bytes(count, '\0');
    stream.seekg(static_cast<std::streamoff>(from));
    stream.read(bytes.data(), static_cast<std::streamsize>(count));
    return stream ? bytes : std::string();
  };
  if (svg) {
    // The element opens after the XML declaration and doctype, within the first few hundred bytes.
    const std::string head = read(0, std::min<std::size_t>(size, 4096));
    // The inner minimum keeps the offset from wrapping below zero: a 40-byte file is read from 0.
    std::string tail = read(size - std::min<std::size_t>(size, 64), std::min<std::size_t>(size, 64));
    while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.pop_back();
    return head.find("<svg") != std::string::npos && tail.ends_with("</svg>");
  }
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  // An empty IEND chunk: length 0, type, CRC.
  static constexpr std::string_view kEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  // Without this, the subtraction below could wrap for a file under 12 bytes.
  if (size < kSignature.size() + kEnd.size()) return false;
  return read(0, kSignature.size()) == kSignature && read(size - kEnd.size(), kEnd.size()) == kEnd;
}

}  // namespace

void CheckPlot(const std::filesystem::path& csv, const AtomicFile& image, std::string_view title,
               const std::vector<PlotPanel>& panels, double start, double stop) {
  PlotScript(csv, image.temporary(), false, title, panels, start, stop);
  CheckGnuplot();
}

void DrawPlot(const std::filesystem::path& csv, AtomicFile& image, std::string_view title,
              const std::vector<PlotPanel>& panels, double start, double stop) {
  DrawScript(PlotScript(csv, image.temporary(), PlotsSvg(image), title, panels, start, stop), image);
}

bool PlotsSvg(const AtomicFile& image) { return image.destination().extension() == ".svg"; }

void DrawScript(const std::string& script, AtomicFile& image) {
  const bool svg = PlotsSvg(image);
  const GnuplotResult result = RunGnuplot(script);
  if (!result.succeeded) {
    throw std::runtime_error(fmt::format("gnuplot failed to write '{}': {}", Displayed(image.destination()),
                                         result.lastMessage.empty() ? "no message" : result.lastMessage));
  }
  if (!ImageComplete(image.temporary(), svg)) {
    throw std::runtime_error(fmt::format("cannot write '{}': gnuplot wrote no complete {} image",
                                         Displayed(image.destination()), svg ? "SVG" : "PNG"));
  }
  image.Finish();
}

}  // namespace cli
