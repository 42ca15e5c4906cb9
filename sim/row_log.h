// A run's log kept in memory: every major step's row, one after another in one buffer.
//
// For front ends that hand the log to their own arrays (Python, Octave) once
// the run is over: the buffer is given away, not copied.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sim/engine.h"

namespace sim {

// Row r holds t, the outputs and the states of major step r: values()[r *
// columns() + c]. The first row fixes the number of columns.
class RowLog final : public Recorder {
 public:
  void Record(double t, std::span<const double> outputs, std::span<const double> states) override {
    const std::size_t width = 1 + outputs.size() + states.size();
    if (rows_ == 0) {
      columns_ = width;
    } else if (width != columns_) {
      throw std::logic_error("a row of a different width in the log");
    }
    values_.push_back(t);
    values_.insert(values_.end(), outputs.begin(), outputs.end());
    values_.insert(values_.end(), states.begin(), states.end());
    ++rows_;
  }

  std::size_t rows() const { return rows_; }
  std::size_t columns() const { return columns_; }  // 0 before the first row
  std::span<const double> values() const { return values_; }

  // The rows recorded so far, given away; the log starts again empty.
  std::vector<double> Release() {
    rows_ = 0;
    columns_ = 0;
    return std::exchange(values_, {});
  }

 private:
  std::vector<double> values_;
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
};

}  // namespace sim
