#include "sim/output_grid.h"

#include <limits>

namespace sim {

OutputGrid::OutputGrid(double start, double stop, double interval, double instant)
    : start_(start), stop_(stop), interval_(interval), instant_(instant), next_(start) {}

// Each time from k, not by adding up the interval, so that no rounding
// accumulates over a long run: the rows of one interval lie on one grid
// whatever the steps between them.
double OutputGrid::Take() {
  const double taken = next_;
  if (taken == stop_) {
    next_ = std::numeric_limits<double>::infinity();
    return taken;
  }
  ++k_;
  next_ = start_ + static_cast<double>(k_) * interval_;
  // A grid time within one instant of the stop time is the stop time's row.
  if (stop_ - next_ <= instant_) next_ = stop_;
  return taken;
}

double OutputGrid::MaxRowCount(double start, double stop, double interval) {
  return std::floor((stop - start) / interval) + 2.0;
}

}  // namespace sim
