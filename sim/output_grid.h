// The times of a run's rows when it logs on a grid instead of at every major
// step: start + k * interval, and the stop time as the last row whether or
// not it lies on the grid.
#pragma once

#include <cmath>
#include <cstdint>

namespace sim {

class OutputGrid {
 public:
  // `interval` > 0; times closer than `instant` are one (the run's time resolution).
  OutputGrid(double start, double stop, double interval, double instant);

  // The next row's time; infinity once the stop time's row is taken.
  double next() const { return next_; }
  // Whether the next row is the major step's at t (within one instant of it).
  bool At(double t) const { return std::fabs(next_ - t) <= instant_; }
  // Whether the next row lies before t by more than one instant: inside the
  // solver's step that ends at t, from its interpolant.
  bool Before(double t) const { return t - next_ > instant_; }
  // The next row's time, the grid moved past it.
  double Take();

  // The rows of a whole run, at most (the grid's, and the stop time's off it).
  static double MaxRowCount(double start, double stop, double interval);

 private:
  double start_, stop_, interval_, instant_;
  std::int64_t k_ = 0;
  double next_;
};

}  // namespace sim
