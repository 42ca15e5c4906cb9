// The work limit's bookkeeping: the major steps of a run counted by what
// caused each, over a window of recent steps, so that a run stopped at the
// limit names what took them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/errors.h"
#include "sim/types.h"

namespace sim {

class RecentSteps {
 public:
  RecentSteps() = default;
  RecentSteps(std::size_t sources, std::size_t signals, std::size_t tasks);

  // One major step and its cause: a located crossing of a signal, a source's
  // breakpoint (or a caller's held input), a task's hit, a caller's pause,
  // or the solver's own step.
  void Signal(std::size_t signal) { ++Next().signals[signal]; }
  void Source(std::size_t source) { ++Next().sources[source]; }
  void Task(std::size_t task) { ++Next().tasks[task]; }
  void Pause() { ++Next().pauses; }
  void Solver() { ++Next().solver; }

  // The cause of most steps over the last one or two windows, and its index
  // (source, signal or task; -1 for the others). The solver's own steps win a tie.
  struct Most {
    WorkLimitError::Cause cause = WorkLimitError::Cause::kSolverSteps;
    int index = -1;
  };
  Most MostSteps() const;

 private:
  struct Causes {
    std::vector<std::int64_t> sources, signals, tasks;
    std::int64_t pauses = 0;
    std::int64_t solver = 0;
  };
  static constexpr std::int64_t kWindow = 4096;  // major steps
  // Every major step counts here; a full window becomes the earlier one.
  Causes& Next() {
    if (++windowSteps_ > kWindow) [[unlikely]]
      StartWindow();
    return recent_;
  }
  void StartWindow();

  Causes recent_, earlier_;
  std::int64_t windowSteps_ = 0;
};

// The error of a run that reached `limit` major steps at `t` of `stopTime`,
// naming the cause of most of the recent ones: `rate` is the hit task's,
// `step` the solver's maximum (or fixed) step.
[[noreturn]] void ThrowWorkLimit(const RecentSteps::Most& most, std::int64_t limit, double t, double stopTime,
                                 SampleTime rate, double step);

}  // namespace sim
