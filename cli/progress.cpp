// The progress bar.
#include "cli/progress.h"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace cli {

namespace {
constexpr int kWidth = 40;
}

ProgressBar::ProgressBar(double startTime, double stopTime)
    : start_(startTime), stop_(stopTime), enabled_(isatty(STDERR_FILENO) == 1) {}

void ProgressBar::Update(double t) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - began_ < std::chrono::seconds(1) || now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  const double fraction = std::clamp((t - start_) / (stop_ - start_), 0.0, 1.0);
  const int filled = static_cast<int>(fraction * kWidth);
  fmt::print(stderr, "\r[{}{}] {:3.0f}%  t = {:.6g} of {:.6g} s", std::string(static_cast<std::size_t>(filled), '#'),
             std::string(static_cast<std::size_t>(kWidth - filled), ' '), 100.0 * fraction, t, stop_);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  fmt::print(stderr, "\r{}\r", std::string(kWidth + 40, ' '));
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace cli
