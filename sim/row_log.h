// A run's log kept in memory: every major step's row, one after another in one buffer.
//
// For front ends that hand the log to their own arrays (Python, Octave) once
// the run is over: the buffer is given away, not copied. It grows with
// realloc, which for a large buffer moves the pages (mremap) instead of
// copying them, so a long run never holds its log twice.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sim/engine.h"

namespace sim {

struct FreeDeleter {
  void operator()(double* values) const { std::free(values); }
};
// Memory from malloc: whoever takes it frees it with free.
using RowBuffer = std::unique_ptr<double[], FreeDeleter>;

// Row r holds t, the outputs, the inputs and the states of major step r:
// values()[r * columns() + c]. The first row fixes the number of columns.
class RowLog final : public Recorder {
 public:
  void Record(double t, std::span<const double> outputs, std::span<const double> inputs,
              std::span<const double> states) override {
    const std::size_t width = 1 + outputs.size() + inputs.size() + states.size();
    if (rows_ == 0) {
      columns_ = width;
    } else if (width != columns_) {
      throw std::logic_error("a row of a different width in the log");
    }
    if (size_ + width > capacity_) Reserve(std::max(2 * capacity_, size_ + width));
    double* row = values_.get() + size_;
    *row++ = t;
    for (std::span<const double> part : {outputs, inputs, states}) {
      if (!part.empty()) std::memcpy(row, part.data(), part.size_bytes());
      row += part.size();
    }
    size_ += width;
    ++rows_;
  }

  std::size_t rows() const { return rows_; }
  std::size_t columns() const { return columns_; }  // 0 before the first row
  std::span<const double> values() const { return {values_.get(), size_}; }

  // The rows recorded so far (rows() * columns() values), given away; the log starts again empty.
  RowBuffer ReleaseBuffer() {
    if (size_ > 0 && size_ < capacity_) Reserve(size_);  // the spare capacity back
    rows_ = columns_ = size_ = capacity_ = 0;
    return std::exchange(values_, nullptr);
  }
  // The same as a vector, for a caller that keeps one: a copy of the rows.
  std::vector<double> Release() {
    const std::span<const double> rows = values();
    std::vector<double> copy(rows.begin(), rows.end());
    ReleaseBuffer();
    return copy;
  }

 private:
  void Reserve(std::size_t capacity) {
    void* grown = std::realloc(values_.get(), capacity * sizeof(double));
    if (grown == nullptr) throw std::bad_alloc();
    (void)values_.release();  // realloc has freed or kept it
    values_.reset(static_cast<double*>(grown));
    capacity_ = capacity;
  }

  RowBuffer values_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
};

}  // namespace sim
