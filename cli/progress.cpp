// The progress bar.
#include "cli/progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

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

// The widest of `lines` that fits `columns`, keeping room for a wrap and an
// echoed ^C; the last one cut to fit when none does.
std::string Fitting(std::initializer_list<std::string> lines, int columns) {
  const auto fits = static_cast<std::size_t>(std::max(columns - 4, 0));
  for (const std::string& line : lines) {
    if (line.size() <= fits) return line;
  }
  std::string last = *(lines.end() - 1);
  if (last.size() > fits) last.resize(fits);
  return last;
}

std::string Bar(double fraction) {
  const auto filled = static_cast<std::size_t>(std::clamp(fraction, 0.0, 1.0) * kBarWidth);
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "] ";
}

void Draw(const std::string& line) {
  // Erase to the end of the line: the previous text may have been longer.
  fmt::print(stderr, "\r{}\x1b[K", line);
  std::fflush(stderr);
}

void Clear() {
  // Also erases what the terminal echoed after the bar (a typed ^C).
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
}

}  // namespace

ProgressBar::ProgressBar(double startTime, double stopTime)
    : start_(startTime), stop_(stopTime), enabled_(StandardErrorIsTerminal()) {}

std::string ProgressBar::Line(double fraction, double t, double stopTime, double secondsLeft, int columns) {
  const std::string figures = fmt::format("{:3.0f}%  t = {:.6g} of {:.6g} s", 100.0 * fraction, t, stopTime);
  const std::string estimate = secondsLeft >= 0.0 ? ", about " + Duration(secondsLeft) + " left" : "";
  // A line as wide as the terminal wraps, and a carriage return no longer
  // reaches its start: the bar goes first, then the estimate.
  return Fitting({Bar(fraction) + figures + estimate, figures + estimate, figures}, columns);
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
  Draw(Line(fraction, t, stop_, secondsLeft, TerminalColumns(kDefaultColumns)));
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  Clear();
  drawn_ = false;
}

CaseProgress::CaseProgress(std::size_t total) : total_(total), enabled_(StandardErrorIsTerminal()) {}

std::string CaseProgress::Line(std::size_t done, std::size_t total, double perSecond, double secondsLeft,
                               int columns) {
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const std::string figures = fmt::format("{:3.0f}%  {} of {} cases, {:.3g} per second", 100.0 * fraction, done,
                                          total, perSecond);
  const std::string estimate = secondsLeft >= 0.0 ? ", about " + Duration(secondsLeft) + " left" : "";
  return Fitting({Bar(fraction) + figures + estimate, figures + estimate, figures}, columns);
}

void CaseProgress::Update(std::size_t done) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  const std::chrono::duration<double> elapsed = now - began_;
  if (elapsed < std::chrono::seconds(1) || now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  const double perSecond = static_cast<double>(done) / elapsed.count();
  // The cases of one sweep take about equally long, unlike stretches of simulated time.
  const bool judged = done > 0 && done * 100 >= total_;
  const double secondsLeft = judged ? static_cast<double>(total_ - done) / perSecond : -1.0;
  Draw(Line(done, total_, perSecond, secondsLeft, TerminalColumns(kDefaultColumns)));
  drawn_ = true;
}

void CaseProgress::Finish() {
  if (!drawn_) return;
  Clear();
  drawn_ = false;
}

}  // namespace cli
