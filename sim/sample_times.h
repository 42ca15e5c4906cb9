// The root's sample-time table, task ids, and exact discrete sample hits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "sim/errors.h"  // what ClassifyRate and HitSchedule throw
#include "sim/types.h"

namespace sim {

enum class RateKind { kContinuous, kFixedInMinorStep, kDiscrete };

// The kind of a rate; SimulationError naming `owner` for a rate the engine
// cannot run (inherited, variable, negative, or an offset outside the period).
RateKind ClassifyRate(SampleTime rate, const std::string& owner);

// The sorted union of rates, one task per distinct rate: continuous first,
// then continuous but fixed in minor steps, then discrete by period and offset.
// A task id is a position in this table.
class SampleTimeTable {
 public:
  explicit SampleTimeTable(std::span<const SampleTime> rates);

  int size() const { return static_cast<int>(rates_.size()); }
  SampleTime rate(int task) const { return rates_.at(static_cast<std::size_t>(task)); }
  RateKind kind(int task) const;
  // The task of a rate in the table; -1 if it is not there.
  int TaskOf(SampleTime rate) const;

 private:
  std::vector<SampleTime> rates_;
};

// Hit k of a sample time: offset + k * period, counted, never accumulated.
// The engine lands its hits there, so a caller that advances a simulation
// to these instants lands where the engine's own sampled sources would.
inline double SampleInstant(SampleTime rate, std::int64_t k) {
  return rate.offset + static_cast<double>(k) * rate.period;
}

// Hit k of a discrete task falls at SampleInstant(rate, k), with k an integer
// counter: times are never accumulated, so hit 600 of a 0.1 s task is exactly
// 600 * 0.1 however many steps lie between. The counts must stay within
// kLargestExactCount (CountableInstants over the run, checked beforehand);
// the constructor refuses a start whose count lies beyond, with SimulationError.
class HitSchedule {
 public:
  HitSchedule(const SampleTimeTable& table, double startTime);

  // The earliest pending hit of any discrete task; +infinity if there is none.
  double NextHit() const {
    double next = std::numeric_limits<double>::infinity();
    for (const Discrete& d : discrete_) next = std::min(next, d.Time());
    return next;
  }

  // Flags the tasks that hit in a major step at t: continuous tasks always,
  // a discrete task when its pending hit is no later than t + tolerance
  // (hits that close together are one instant; it is below every period).
  // Those advance past it.
  // Returns whether a discrete task hit.
  bool Take(double t, double tolerance, std::span<bool> hits);

 private:
  struct Discrete {
    int task;
    SampleTime rate;
    std::int64_t k;  // index of the pending hit
    double Time() const { return SampleInstant(rate, k); }
  };
  std::vector<Discrete> discrete_;
  std::vector<int> continuous_;
};

}  // namespace sim
