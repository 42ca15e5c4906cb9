// A progress bar on standard error for runs that take longer than a second.
#pragma once

#include <chrono>

namespace cli {

// Draws nothing unless standard error is a terminal and a second of wall
// time has passed; then redraws at most ten times a second.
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

 private:
  using Clock = std::chrono::steady_clock;
  double start_, stop_;
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point began_ = Clock::now();
  Clock::time_point lastDrawn_{};
};

}  // namespace cli
