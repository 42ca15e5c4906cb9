// The progress bar.
#include "cli/progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/terminal.h"

namespace cli {

namespace {

constexpr std::size_t kBarWidth = 30;
constexpr int kDefaultColumns = 80;

std::string Duration(double seconds) {
  if (seconds < 60.0) return fmt::format("{:.0f} s", std::ceil(seconds));
  if (seconds < 3600.0) return fmt::format("{:.0f} min {:02.0f} s", std::floor(seconds / 60.0), std::fmod(seconds, 60.0));
  return fmt::format("{:.0f} h {:02.0f} min", std::floor(seconds / 3600.0), std::fmod(seconds / 60.0, 60.0));
}

}  // namespace

ProgressBar::ProgressBar(double startTime, double stopTime)
    : start_(startTime), stop_(stopTime), enabled_(StandardErrorIsTerminal()) {}

std::string ProgressBar::Line(double fraction, double t, double stopTime, double secondsLeft, int columns) {
  std::string figures = fmt::format("{:3.0f}%  t = {:.6g} of {:.6g} s", 100.0 * fraction, t, stopTime);
  const std::string estimate = secondsLeft >= 0.0 ? ", about " + Duration(secondsLeft) + " left" : "";
  const auto filled = static_cast<std::size_t>(fraction * kBarWidth);
  const std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "] ";
  // A line as wide as the terminal wraps, and a carriage return no longer
  // reaches its start; the terminal also echoes a typed ^C after it. Keep
  // room for both, dropping the bar first, then the estimate.
  const auto fits = static_cast<std::size_t>(std::max(columns - 4, 0));
  for (const std::string& line : {bar + figures + estimate, figures + estimate}) {
    if (line.size() <= fits) return line;
  }
  if (figures.size() > fits) figures.resize(fits);
  return figures;
}

void ProgressBar::Update(double t) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  const std::chrono::duration<double> elapsed = now - began_;
  if (elapsed < std::chrono::seconds(1) || now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  const double fraction = std::clamp((t - start_) / (stop_ - start_), 0.0, 1.0);
  // Simulated time does not pass at a steady rate (events cluster), so an
  // estimate from the first percent of a run would mislead.
  const double secondsLeft = fraction >= 0.01 ? elapsed.count() * (1.0 - fraction) / fraction : -1.0;
  const std::string line = Line(fraction, t, stop_, secondsLeft, TerminalColumns(kDefaultColumns));
  // Erase to the end of the line: the previous text may have been longer.
  fmt::print(stderr, "\r{}\x1b[K", line);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  // Also erases what the terminal echoed after the bar (a typed ^C).
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace cli
