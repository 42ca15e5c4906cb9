// Integrating an error and finding where it settled.
#include "cli/error_track.h"

#include <cmath>

namespace cli {

namespace {

// The integral over dt of |e| for e linear from e0 to e1.
double AbsoluteArea(double e0, double e1, double dt) {
  const double a0 = std::fabs(e0), a1 = std::fabs(e1);
  if ((e0 < 0.0) == (e1 < 0.0) || a0 + a1 == 0.0) return 0.5 * (a0 + a1) * dt;
  return 0.5 * dt * (e0 * e0 + e1 * e1) / (a0 + a1);  // two triangles, split at the zero
}

}  // namespace

void ErrorTrack::Record(double t, double e, double band) {
  const bool outside = std::fabs(e) > band;
  if (!started_) {
    settledAt_ = t;
  } else {
    integral_ += AbsoluteArea(previousE_, e, t - previousT_);
    if (outside_ && !outside) {
      // Where the line from the previous row enters the band.
      const double edge = previousE_ > 0.0 ? band : -band;
      settledAt_ = previousT_ + (t - previousT_) * ((previousE_ - edge) / (previousE_ - e));
    }
  }
  started_ = true;
  outside_ = outside;
  previousT_ = t;
  previousE_ = e;
}

}  // namespace cli
