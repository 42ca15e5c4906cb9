// A progress bar on standard error for runs that take longer than a second.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace cli {

// Draws nothing unless standard error is a terminal and a second of wall
// time has passed; then redraws at most ten times a second, on one line that
// always fits the terminal, and clears that line entirely when it finishes.
// The remaining wall time is estimated from the rate of simulated time so far
// and shown only once there is enough of the run to judge it.
class ProgressBar {
 public:
  ProgressBar(double startTime, double stopTime);
  ~ProgressBar() { Finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  bool enabled() const { return enabled_; }
  void Update(double t);
  // Clears the bar's line, if it was drawn.
  void Finish();

  // The text of the bar at `fraction` of the run, at most `columns` characters
  // wide; `secondsLeft` < 0 when there is no estimate yet.
  static std::string Line(double fraction, double t, double stopTime, double secondsLeft, int columns);

 private:
  using Clock = std::chrono::steady_clock;
  double start_, stop_;
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point began_ = Clock::now();
  Clock::time_point lastDrawn_{};
};

// The same bar over the cases of a sweep: cases done of the total, cases
// per second and, once a case in a hundred is done, the time left.
class CaseProgress {
 public:
  explicit CaseProgress(std::size_t total);
  ~CaseProgress() { Finish(); }
  CaseProgress(const CaseProgress&) = delete;
  CaseProgress& operator=(const CaseProgress&) = delete;

  void Update(std::size_t done);
  void Finish();

  static std::string Line(std::size_t done, std::size_t total, double perSecond, double secondsLeft, int columns);

 private:
  using Clock = std::chrono::steady_clock;
  std::size_t total_;
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point began_ = Clock::now();
  Clock::time_point lastDrawn_{};
};

}  // namespace cli
