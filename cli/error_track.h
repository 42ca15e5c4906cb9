// The integral of an error's magnitude and where it settled, from a run's
// logged rows: what the PID metrics and the sweep file's own metrics share.
#pragma once

namespace cli {

// e is taken linearly between logged rows: |e| integrated piecewise (an
// interval where e changes sign split at its zero), and the instant after
// which |e| stays within `band` found where the line enters the band.
class ErrorTrack {
 public:
  void Record(double t, double e, double band);

  double integral() const { return integral_; }
  // Whether the last row lies within the band, and since when: where |e|
  // last entered it, or the first row's time when it never left.
  bool settled() const { return started_ && !outside_; }
  double settledAt() const { return settledAt_; }

 private:
  bool started_ = false;
  bool outside_ = false;
  double previousT_ = 0.0, previousE_ = 0.0;
  double integral_ = 0.0;
  double settledAt_ = 0.0;
};

}  // namespace cli
