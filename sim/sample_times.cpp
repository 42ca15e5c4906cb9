// Sample-time table, task ids and exact discrete hits.
#include "sim/sample_times.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "sim/errors.h"
#include "sim/time_scale.h"

namespace sim {

// The comparisons are exact, and a NaN period or offset fails every one of them, so it ends at the
// throw along with negative periods and offsets outside the period.
RateKind ClassifyRate(SampleTime rate, const std::string& owner) {
  const double p = rate.period;
  const double o = rate.offset;
  if (p == 0.0 && o == 0.0) return RateKind::kContinuous;
  if (p == 0.0 && o == 1.0) return RateKind::kFixedInMinorStep;
  if (std::isfinite(p) && p > 0.0 && std::isfinite(o) && o >= 0.0 && o < p) return RateKind::kDiscrete;
  throw SimulationError(owner + " has the sample time [" + FormatNumber(p) + ", " + FormatNumber(o) +
                        "], which the engine cannot run: it takes continuous [0, 0], fixed in minor steps [0, 1] "
                        "and discrete [period, offset] with period > 0 and 0 <= offset < period");
}

namespace {

// The sort key that puts the kinds in table order; the discrete tasks come last, as one block.
int Rank(RateKind kind) {
  switch (kind) {
    case RateKind::kContinuous:
      return 0;
    case RateKind::kFixedInMinorStep:
      return 1;
    case RateKind::kDiscrete:
      return 2;
  }
  return 3;
}

bool Same(SampleTime a, SampleTime b) { return a.period == b.period && a.offset == b.offset; }

}  // namespace

// Each rate is checked before it is compared, so no NaN, which would equal nothing and break the
// sort's ordering, gets into the table. TaskOf serves here only to drop duplicates: positions
// become task ids once the sort is done.
SampleTimeTable::SampleTimeTable(std::span<const SampleTime> rates) {
  for (const SampleTime& rate : rates) {
    ClassifyRate(rate, "a rate of the table");
    if (TaskOf(rate) < 0) rates_.push_back(rate);
  }
  // For example, [0.2, 0], [0, 1], [0.1, 0.05], [0, 0] and [0.1, 0] become [0, 0], [0, 1], [0.1,
  // 0], [0.1, 0.05] and [0.2, 0], tasks 0 to 4.
  std::sort(rates_.begin(), rates_.end(), [](SampleTime a, SampleTime b) {
    const int ra = Rank(ClassifyRate(a, "")), rb = Rank(ClassifyRate(b, ""));
    if (ra != rb) return ra < rb;
    if (a.period != b.period) return a.period < b.period;
    return a.offset < b.offset;
  });
}

RateKind SampleTimeTable::kind(int task) const { return ClassifyRate(rate(task), "task " + std::to_string(task)); }

int SampleTimeTable::TaskOf(SampleTime rate) const {
  for (std::size_t i = 0; i < rates_.size(); ++i) {
    if (Same(rates_[i], rate)) return static_cast<int>(i);
  }
  return -1;
}

HitSchedule::HitSchedule(const SampleTimeTable& table, double startTime) {
  for (int task = 0; task < table.size(); ++task) {
    // Tasks fixed in minor steps go here too, so Take flags them at every major step.
    if (table.kind(task) != RateKind::kDiscrete) {
      continuous_.push_back(task);
      continue;
    }
    const SampleTime rate = table.rate(task);
    // The first hit at or after the start, found exactly in integers. Within
    // the countable range the quotient is off by a count or two at most.
    const std::optional<std::int64_t> k = ToCount(std::ceil((startTime - rate.offset) / rate.period));
    if (!k) {
      throw SimulationError("the hits of the sample time [" + FormatNumber(rate.period) + ", " +
                            FormatNumber(rate.offset) + "] cannot be counted exactly from t = " +
                            FormatNumber(startTime));
    }
    // The loops correct the estimate by stepping below the start, then up to the first hit not
    // before it. With period 0.1, offset 0 and start 0.25, k goes from 3 to 2 and back to 3.
    Discrete d{task, rate, *k};
    while (d.Time() >= startTime) --d.k;
    while (d.Time() < startTime) ++d.k;
    discrete_.push_back(d);
  }
}

// Every task is continuous or discrete, so each flag is written here and
// the span needs no clearing first.
bool HitSchedule::Take(double t, double tolerance, std::span<bool> hits) {
  for (int task : continuous_) hits[static_cast<std::size_t>(task)] = true;
  bool any = false;
  for (Discrete& d : discrete_) {
    // The tolerance absorbs rounding: 3 * 0.1 lies just above 0.3 in doubles, yet is taken at t =
    // 0.3. Several hits due by then count as one, and k moves past them all.
    const bool hit = d.Time() <= t + tolerance;
    hits[static_cast<std::size_t>(d.task)] = hit;
    if (!hit) continue;
    any = true;
    while (d.Time() <= t + tolerance) ++d.k;
  }
  return any;
}

}  // namespace sim
