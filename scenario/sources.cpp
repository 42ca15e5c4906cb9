// The input sources.
#include "scenario/sources.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "sim/errors.h"
#include "sim/time_scale.h"

namespace scenario {

std::int64_t EdgeTrain::LastAtOrBefore(double t) const {
  if (!(t >= origin_)) return -1;
  // The answer is the largest k with Edge(k) <= t. Edges never decrease with
  // k, so it lies in [lo, hi) while Edge(lo) <= t and Edge(hi) > t (or hi is
  // past the countable edges). The quotient is nearly always the answer or
  // one off (it may round across an edge): gallop from it to a bracket, then
  // bisect, so that no answer takes more than about a hundred products.
  constexpr auto kLast = static_cast<std::int64_t>(sim::kLargestExactCount);
  std::int64_t lo = 0, hi = kLast + 1;
  const std::int64_t guess =
      sim::ToCount(std::min(std::floor((t - origin_) / spacing_), sim::kLargestExactCount)).value_or(0);
  std::int64_t step = 1;
  if (Edge(guess) <= t) {
    lo = guess;
    for (; lo + step < hi && Edge(lo + step) <= t; step *= 2) lo += step;
    hi = std::min(hi, lo + step);
  } else {
    hi = guess;
    for (; hi - step > lo && Edge(hi - step) > t; step *= 2) hi -= step;
    lo = std::max(lo, hi - step);
  }
  while (hi - lo > 1) {
    const std::int64_t middle = lo + (hi - lo) / 2;
    if (Edge(middle) <= t) {
      lo = middle;
    } else {
      hi = middle;
    }
  }
  return lo;
}

double EdgeTrain::CountIn(double from, double to) const {
  if (!(to >= origin_ && to > from)) return 0.0;
  const double last = std::floor((to - origin_) / spacing_);
  const double before = from < origin_ ? -1.0 : std::floor((from - origin_) / spacing_);
  const double count = last - before;  // NaN only for two counts beyond any range
  return std::isnan(count) ? std::numeric_limits<double>::infinity() : std::max(count, 0.0);
}

EdgeTrain RisingEdges(const PulseSettings& s) { return {s.delay, s.period}; }
EdgeTrain FallingEdges(const PulseSettings& s) { return {s.delay + s.width, s.period}; }
EdgeTrain Edges(const SquareSettings& s) { return {s.delay, s.period / 2.0}; }
EdgeTrain Hits(const PidSettings& s) { return {0.0, s.sampleTime}; }

namespace {

class ConstantSource final : public sim::Source {
 public:
  explicit ConstantSource(const ConstantSettings& s) : s_(s) {}
  double Value(double) override { return s_.value; }

 private:
  ConstantSettings s_;
};

// 1 if `at` lies in (from, to], else 0.
double Within(double at, double from, double to) { return from < at && at <= to ? 1.0 : 0.0; }

class StepSource final : public sim::Source {
 public:
  explicit StepSource(const StepSettings& s) : s_(s) {}
  double Value(double t) override { return t >= s_.time ? s_.final : s_.initial; }
  std::optional<double> NextBreakpointAfter(double t) const override {
    if (t < s_.time) return s_.time;
    return std::nullopt;
  }
  double EventCount(double from, double to) const override { return Within(s_.time, from, to); }

 private:
  StepSettings s_;
};

class PulseSource final : public sim::Source {
 public:
  explicit PulseSource(const PulseSettings& s) : s_(s), rising_(RisingEdges(s)), falling_(FallingEdges(s)) {}
  double Value(double t) override {
    const std::int64_t rise = rising_.LastAtOrBefore(t);
    const bool high = rise >= 0 && falling_.LastAtOrBefore(t) < rise;
    return high ? s_.offset + s_.amplitude : s_.offset;
  }
  std::optional<double> NextBreakpointAfter(double t) const override {
    return std::min(rising_.NextAfter(t), falling_.NextAfter(t));
  }
  double EventCount(double from, double to) const override {
    return rising_.CountIn(from, to) + falling_.CountIn(from, to);
  }

 private:
  PulseSettings s_;
  EdgeTrain rising_, falling_;
};

class SquareSource final : public sim::Source {
 public:
  explicit SquareSource(const SquareSettings& s) : s_(s), edges_(Edges(s)) {}
  double Value(double t) override {
    const std::int64_t k = edges_.LastAtOrBefore(t);
    if (k < 0) return s_.offset;
    return k % 2 == 0 ? s_.offset + s_.amplitude : s_.offset - s_.amplitude;
  }
  std::optional<double> NextBreakpointAfter(double t) const override { return edges_.NextAfter(t); }
  double EventCount(double from, double to) const override { return edges_.CountIn(from, to); }

 private:
  SquareSettings s_;
  EdgeTrain edges_;
};

class SineSource final : public sim::Source {
 public:
  explicit SineSource(const SineSettings& s) : s_(s) {}
  double Value(double t) override { return s_.offset + s_.amplitude * std::sin(s_.omega * t + s_.phase); }

 private:
  SineSettings s_;
};

class RampSource final : public sim::Source {
 public:
  explicit RampSource(const RampSettings& s) : s_(s) {}
  double Value(double t) override { return t < s_.start ? s_.initial : s_.initial + s_.slope * (t - s_.start); }
  // The kink: inputs are read in major steps only, so land one there.
  std::optional<double> NextBreakpointAfter(double t) const override {
    if (t < s_.start) return s_.start;
    return std::nullopt;
  }
  double EventCount(double from, double to) const override { return Within(s_.start, from, to); }

 private:
  RampSettings s_;
};

class TableSource final : public sim::Source {
 public:
  explicit TableSource(const TableSettings& s) : s_(s) {}
  double Value(double t) override {
    const std::vector<double>& times = *s_.times;
    const std::vector<double>& values = *s_.values;
    const auto after = std::upper_bound(times.begin(), times.end(), t);
    if (after == times.begin()) return values.front();
    const auto i = static_cast<std::size_t>(after - times.begin()) - 1;
    if (s_.interpolation == Interpolation::kHold || after == times.end()) return values[i];
    const double fraction = (t - times[i]) / (times[i + 1] - times[i]);
    return values[i] + (values[i + 1] - values[i]) * fraction;
  }
  // Every table time: a jump under hold, a kink under linear interpolation.
  std::optional<double> NextBreakpointAfter(double t) const override {
    const auto after = std::upper_bound(s_.times->begin(), s_.times->end(), t);
    if (after == s_.times->end()) return std::nullopt;
    return *after;
  }
  double EventCount(double from, double to) const override {
    if (!(to > from)) return 0.0;
    const auto first = std::upper_bound(s_.times->begin(), s_.times->end(), from);
    return static_cast<double>(std::upper_bound(first, s_.times->end(), to) - first);
  }

 private:
  TableSettings s_;
};

class PidSource final : public sim::Source {
 public:
  PidSource(const PidSettings& s, std::size_t measureIndex)
      : s_(s), law_(s), measureIndex_(measureIndex), hits_(Hits(s)), command_(s.initial) {}

  double Value(double t) override {
    if (pending_ && t >= hits_.Edge(pendingHit_)) TakeEffect();
    return command_;
  }

  // The command may jump at every hit; the engine then reads it at the hit's
  // exact time, the same product k * sampleTime that it lands the hit on.
  // These breakpoints are the hits of Rate(), so EventCount leaves them out.
  std::optional<double> NextBreakpointAfter(double t) const override { return hits_.NextAfter(t); }

  std::optional<sim::SampleTime> Rate() const override { return sim::SampleTime{s_.sampleTime, 0.0}; }

  void Sample(double t, std::span<const double> blockOutputs) override {
    // Called at hits only, so the nearest index is this hit's, whatever
    // rounding the caller's time carries. The engine counts the hits of a
    // run exactly or refuses it, so only a broken caller finds no count.
    const std::optional<std::int64_t> nearest = sim::ToCount(std::round(t / s_.sampleTime));
    if (!nearest) {
      throw sim::SimulationError("the PID controller was sampled at t = " + sim::FormatNumber(t) +
                                 ", beyond its countable hits");
    }
    const std::int64_t hit = *nearest;
    if (pending_ && hit >= pendingHit_) TakeEffect();  // should the engine not have read it yet

    pending_ = law_.Sample(blockOutputs[measureIndex_]);
    pendingHit_ = s_.computationDelay ? hit + 1 : hit;
  }

 private:
  void TakeEffect() {
    command_ = *pending_;
    pending_.reset();
  }

  PidSettings s_;
  PidLaw law_;
  std::size_t measureIndex_;
  EdgeTrain hits_;
  double command_;
  std::optional<double> pending_;  // computed at hit pendingHit_ - 1, applied from hit pendingHit_ on
  std::int64_t pendingHit_ = 0;
};

// Holds its initial value; the rig replaces it (sim::Simulation::SetInput) at
// its hits. Sampled, so that its rate is in the run's table.
class NetworkSource final : public sim::Source {
 public:
  explicit NetworkSource(const NetworkSettings& s) : s_(s) {}
  double Value(double) override { return s_.initial; }
  std::optional<sim::SampleTime> Rate() const override { return sim::SampleTime{s_.sampleTime, 0.0}; }

 private:
  NetworkSettings s_;
};

}  // namespace

double PidLaw::Sample(double y) {
  const double error = s_.setpoint - y;
  const double derivative = previous_ ? -s_.kd * (y - *previous_) / s_.sampleTime : 0.0;
  const double summed = integral_ + s_.ki * s_.sampleTime * error;
  const double unlimited = s_.bias + s_.kp * error + summed + derivative;
  double command = unlimited;
  bool windingUp = false;
  if (unlimited > s_.max) {
    command = s_.max;
    windingUp = error > 0.0;
  } else if (unlimited < s_.min) {
    command = s_.min;
    windingUp = error < 0.0;
  }
  if (!windingUp) integral_ = summed;
  previous_ = y;
  return command;
}

std::unique_ptr<sim::Source> MakeSource(const SourceSettings& settings, std::span<const std::size_t> outputOffsets) {
  struct Maker {
    std::span<const std::size_t> offsets;
    std::unique_ptr<sim::Source> operator()(const ConstantSettings& s) const {
      return std::make_unique<ConstantSource>(s);
    }
    std::unique_ptr<sim::Source> operator()(const StepSettings& s) const { return std::make_unique<StepSource>(s); }
    std::unique_ptr<sim::Source> operator()(const PulseSettings& s) const { return std::make_unique<PulseSource>(s); }
    std::unique_ptr<sim::Source> operator()(const SquareSettings& s) const { return std::make_unique<SquareSource>(s); }
    std::unique_ptr<sim::Source> operator()(const SineSettings& s) const { return std::make_unique<SineSource>(s); }
    std::unique_ptr<sim::Source> operator()(const RampSettings& s) const { return std::make_unique<RampSource>(s); }
    std::unique_ptr<sim::Source> operator()(const TableSettings& s) const { return std::make_unique<TableSource>(s); }
    std::unique_ptr<sim::Source> operator()(const PidSettings& s) const {
      return std::make_unique<PidSource>(s, offsets[static_cast<std::size_t>(s.measurePort)]);
    }
    std::unique_ptr<sim::Source> operator()(const NetworkSettings& s) const {
      return std::make_unique<NetworkSource>(s);
    }
  };
  return std::visit(Maker{outputOffsets}, settings);
}

}  // namespace scenario
