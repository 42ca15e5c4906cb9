// Counting a run's major steps by cause, and the message of a run at its limit.
#include "sim/work_limit.h"

#include <algorithm>
#include <string>
#include <utility>

namespace sim {

// Both windows get the same sizes, which the swap in StartWindow and the paired sums in MostSteps
// rely on. Source, Signal and Task index these vectors unchecked, so their arguments must stay
// below the sizes given here.
RecentSteps::RecentSteps(std::size_t sources, std::size_t signals, std::size_t tasks) {
  for (Causes* causes : {&recent_, &earlier_}) {
    causes->sources.assign(sources, 0);
    causes->signals.assign(signals, 0);
    causes->tasks.assign(tasks, 0);
  }
}

// The swap keeps the full window as the earlier one and reuses the older window's vectors, so
// changing windows allocates nothing.
void RecentSteps::StartWindow() {
  std::swap(recent_, earlier_);
  for (std::vector<std::int64_t>* counts : {&recent_.sources, &recent_.signals, &recent_.tasks}) {
    std::fill(counts->begin(), counts->end(), 0);
  }
  recent_.pauses = recent_.solver = 0;
  // Next calls this while counting step 4097, which is already the first step of the new window;
  // starting from 0 would let that window hold 4097 steps.
  windowSteps_ = 1;
}

RecentSteps::Most RecentSteps::MostSteps() const {
  using Kind = WorkLimitError::Cause;
  Most result;
  // The solver's count is the one to beat, and only a strictly larger sum replaces it: with solver
  // 10, source 0 at 10 and signal 2 at 11, signal 2 wins. Between other causes, a tie stays with
  // the one considered first.
  std::int64_t most = recent_.solver + earlier_.solver;
  const auto consider = [&](const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b, Kind kind) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] + b[i] > most) {
        most = a[i] + b[i];
        result = {kind, static_cast<int>(i)};
      }
    }
  };
  consider(recent_.sources, earlier_.sources, Kind::kInputSource);
  consider(recent_.signals, earlier_.signals, Kind::kZeroCrossing);
  consider(recent_.tasks, earlier_.tasks, Kind::kSampleHits);
  if (recent_.pauses + earlier_.pauses > most) result = {Kind::kPauses, -1};
  return result;
}

void ThrowWorkLimit(const RecentSteps::Most& most, std::int64_t limit, double t, double stopTime, SampleTime rate,
                    double step) {
  using Kind = WorkLimitError::Cause;
  std::string cause;
  switch (most.cause) {
    case Kind::kInputSource:
      cause = "breakpoints of input source " + std::to_string(most.index);
      break;
    case Kind::kZeroCrossing:
      cause = "crossings of zero-crossing signal " + std::to_string(most.index);
      break;
    case Kind::kSampleHits:
      cause = "hits of the sample time [" + FormatNumber(rate.period) + ", " + FormatNumber(rate.offset) + "]";
      break;
    case Kind::kPauses:
      cause = "the pauses its caller asked for";
      break;
    // MostSteps never returns kNone, but sharing this text keeps the message complete for a caller
    // that passes it.
    case Kind::kSolverSteps:
    case Kind::kNone:
      cause =
          "the solver's own steps: the model is stiff here, the tolerances are tight for it, or the maximum "
          "step (" +
          FormatNumber(step) + " s) is too small";
      break;
  }
  throw WorkLimitError("the run reached the limit of " + std::to_string(limit) +
                           " major steps at t = " + FormatNumber(t) + " of " + FormatNumber(stopTime) +
                           "; most of the recent ones were " + cause,
                       limit, t, most.cause, most.index, most.cause == Kind::kSampleHits ? rate : SampleTime{});
}

}  // namespace sim
