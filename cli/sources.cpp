// The input sources.
#include "cli/sources.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cli {

// Turns the settings of an input into an object that the engine asks for a value at a time and,
// where the signal jumps or bends, for the next such time, so that a step can land there. Periodic
// signals and the controller take their edges from one edge-train calculation, which keeps the
// value and the announced breakpoints in agreement. The controller also declares a rate and is
// given the block's outputs at its hits; the command computed there is held back until a later
// read reaches the hit it is due at. A factory picks the class by the type of the settings.
std::int64_t EdgeTrain::LastAtOrBefore(double t) const {
  // Negated so that NaN also gives -1, the answer for a time before the first edge.
  if (!(t >= origin_)) return -1;
  constexpr double kLargest = 9.0e18;  // within int64
  // With origin 1, spacing 0.5 and t = 2.2 the quotient is about 2.4, so the estimate is edge 2,
  // at 2.0; edge 3, at 2.5, is still ahead.
  const double estimate = std::floor((t - origin_) / spacing_);
  // Converting a double outside the range of int64 is undefined, so the estimate is capped before
  // the cast.
  auto k = static_cast<std::int64_t>(std::min(estimate, kLargest));
  // The quotient may round across an edge; settle on the product itself.
  while (k > 0 && Edge(k) > t) --k;
  while (Edge(k + 1) <= t) ++k;
  return k;
}

namespace {

class ConstantSource final : public sim::Source {
 public:
  explicit ConstantSource(const ConstantSettings& s) : s_(s) {}
  double Value(double) override { return s_.value; }

 private:
  ConstantSettings s_;
};

class StepSource final : public sim::Source {
 public:
  explicit StepSource(const StepSettings& s) : s_(s) {}
  // The final value holds from the step time itself, so a major step landing exactly there already
  // reads it.
  double Value(double t) override { return t >= s_.time ? s_.final : s_.initial; }
  std::optional<double> NextBreakpointAfter(double t) const override {
    // Strictly before: asked at the step time itself, the answer is none, and the engine is not
    // sent to the same instant again.
    if (t < s_.time) return s_.time;
    return std::nullopt;
  }

 private:
  StepSettings s_;
};

class PulseSource final : public sim::Source {
 public:
  explicit PulseSource(const PulseSettings& s)
      : s_(s), rising_(s.delay, s.period), falling_(s.delay + s.width, s.period) {}
  double Value(double t) override {
    const std::int64_t rise = rising_.LastAtOrBefore(t);
    // High while the latest rise has not yet been followed by its own fall. With delay 1, width
    // 0.25 and period 1, t = 2.1 gives rise 1 and fall 0, so high; at t = 2.25 the fall is 1 as
    // well, so low.
    const bool high = rise >= 0 && falling_.LastAtOrBefore(t) < rise;
    return high ? s_.offset + s_.amplitude : s_.offset;
  }
  std::optional<double> NextBreakpointAfter(double t) const override {
    return std::min(rising_.NextAfter(t), falling_.NextAfter(t));
  }

 private:
  PulseSettings s_;
  EdgeTrain rising_, falling_;
};

class SquareSource final : public sim::Source {
 public:
  // One edge every half period, so the parity of the edge index tells the level: even is high, odd
  // is low. With delay 0 and period 2, t = 1.5 lies after edge 1 and gives offset minus amplitude.
  // Before the delay the value is the bare offset, which is neither level.
  explicit SquareSource(const SquareSettings& s) : s_(s), edges_(s.delay, s.period / 2.0) {}
  double Value(double t) override {
    const std::int64_t k = edges_.LastAtOrBefore(t);
    if (k < 0) return s_.offset;
    return k % 2 == 0 ? s_.offset + s_.amplitude : s_.offset - s_.amplitude;
  }
  std::optional<double> NextBreakpointAfter(double t) const override { return edges_.NextAfter(t); }

 private:
  SquareSettings s_;
  EdgeTrain edges_;
};

class SineSource final : public sim::Source {
 public:
  explicit SineSource(const SineSettings& s) : s_(s) {}
  // The angle is in radians, so omega is an angular rate and one period lasts 2 pi / omega.
  double Value(double t) override { return s_.offset + s_.amplitude * std::sin(s_.omega * t + s_.phase); }

 private:
  SineSettings s_;
};

class RampSource final : public sim::Source {
 public:
  explicit RampSource(const RampSettings& s) : s_(s) {}
  // Grows without a limit after the start. Initial 2, slope 3 and start 1 give 2 + 3 * 2 = 8 at t
  // = 3.
  double Value(double t) override { return t < s_.start ? s_.initial : s_.initial + s_.slope * (t - s_.start); }
  // The kink: inputs are read in major steps only, so land one there.
  std::optional<double> NextBreakpointAfter(double t) const override {
    if (t < s_.start) return s_.start;
    return std::nullopt;
  }

 private:
  RampSettings s_;
};

class TableSource final : public sim::Source {
 public:
  explicit TableSource(const TableSettings& s) : s_(s) {}
  double Value(double t) override {
    const std::vector<double>& times = *s_.times;
    const std::vector<double>& values = *s_.values;
    // The first time strictly after t, which needs ascending times. Where a time occurs twice, the
    // later entry applies from that instant on. Before the first time the first value holds, so
    // the table must not be empty.
    const auto after = std::upper_bound(times.begin(), times.end(), t);
    if (after == times.begin()) return values.front();
    const auto i = static_cast<std::size_t>(after - times.begin()) - 1;
    // The end test has to come before the interpolation, which reads entry i + 1; past the last
    // time the last value holds.
    if (s_.interpolation == Interpolation::kHold || after == times.end()) return values[i];
    // The divisor is positive even with repeated times, since times[i] <= t < times[i + 1]. Times
    // 0 and 2 with values 10 and 20 give 0.25 and so 12.5 at t = 0.5.
    const double fraction = (t - times[i]) / (times[i + 1] - times[i]);
    return values[i] + (values[i + 1] - values[i]) * fraction;
  }
  // Every table time: a jump under hold, a kink under linear interpolation.
  std::optional<double> NextBreakpointAfter(double t) const override {
    const auto after = std::upper_bound(s_.times->begin(), s_.times->end(), t);
    if (after == s_.times->end()) return std::nullopt;
    return *after;
  }

 private:
  TableSettings s_;
};

class PidSource final : public sim::Source {
 public:
  PidSource(const PidSettings& s, std::size_t measureIndex)
      : s_(s), measureIndex_(measureIndex), hits_(0.0, s.sampleTime), command_(s.initial) {}

  double Value(double t) override {
    if (pending_ && t >= hits_.Edge(pendingHit_)) TakeEffect();
    return command_;
  }

  // The command may jump at every hit; the engine then reads it at the hit's
  // exact time, the same product k * sampleTime that it lands the hit on.
  std::optional<double> NextBreakpointAfter(double t) const override { return hits_.NextAfter(t); }

  std::optional<sim::SampleTime> Rate() const override { return sim::SampleTime{s_.sampleTime, 0.0}; }

  void Sample(double t, std::span<const double> blockOutputs) override {
    // Called at hits only, so the nearest index is this hit's, whatever
    // rounding the caller's time carries.
    const auto hit = static_cast<std::int64_t>(std::llround(t / s_.sampleTime));
    // A command already due must be taken over before the new one overwrites it below, or it would
    // be lost.
    if (pending_ && hit >= pendingHit_) TakeEffect();  // should the engine not have read it yet

    const double y = blockOutputs[measureIndex_];
    const double error = s_.setpoint - y;
    // Acts on the measurement, not the error, so a constant setpoint adds nothing; hence the minus
    // sign. The first sample has no predecessor and gives 0. With kd 0.2, sample time 0.1 and y
    // going from 1.0 to 1.5 the term is -1.
    const double derivative = previous_ ? -s_.kd * (y - *previous_) / s_.sampleTime : 0.0;
    // Only a trial value; it is stored further down unless the command is limited in the direction
    // of the error.
    const double summed = integral_ + s_.ki * s_.sampleTime * error;
    const double unlimited = s_.bias + s_.kp * error + summed + derivative;
    double command = unlimited;
    bool windingUp = false;
    if (unlimited > s_.max) {
      command = s_.max;
      // With a maximum of 10, an unlimited 13 and a positive error freeze the integral. At an
      // unlimited 12 with a negative error the command is still 10, but the integral is updated,
      // so it can run back down.
      windingUp = error > 0.0;
    } else if (unlimited < s_.min) {
      command = s_.min;
      windingUp = error < 0.0;
    }
    if (!windingUp) integral_ = summed;
    previous_ = y;
    pending_ = command;
    // Without the computation delay the command is due at this same hit, and the next read at or
    // after it picks it up.
    pendingHit_ = s_.computationDelay ? hit + 1 : hit;
  }

 private:
  void TakeEffect() {
    command_ = *pending_;
    pending_.reset();
  }

  PidSettings s_;
  std::size_t measureIndex_;
  EdgeTrain hits_;
  double command_;
  std::optional<double> pending_;  // computed at hit pendingHit_ - 1, applied from hit pendingHit_ on
  std::int64_t pendingHit_ = 0;
  // Already multiplied by ki, so it is in the units of the command.
  double integral_ = 0.0;
  std::optional<double> previous_;
};

}  // namespace

std::unique_ptr<sim::Source> MakeSource(const SourceSettings& settings, std::span<const std::size_t> outputOffsets) {
  struct Maker {
    std::span<const std::size_t> offsets;
    std::unique_ptr<sim::Source> operator()(const ConstantSettings& s) const { return std::make_unique<ConstantSource>(s); }
    std::unique_ptr<sim::Source> operator()(const StepSettings& s) const { return std::make_unique<StepSource>(s); }
    std::unique_ptr<sim::Source> operator()(const PulseSettings& s) const { return std::make_unique<PulseSource>(s); }
    std::unique_ptr<sim::Source> operator()(const SquareSettings& s) const { return std::make_unique<SquareSource>(s); }
    std::unique_ptr<sim::Source> operator()(const SineSettings& s) const { return std::make_unique<SineSource>(s); }
    std::unique_ptr<sim::Source> operator()(const RampSettings& s) const { return std::make_unique<RampSource>(s); }
    std::unique_ptr<sim::Source> operator()(const TableSettings& s) const { return std::make_unique<TableSource>(s); }
    std::unique_ptr<sim::Source> operator()(const PidSettings& s) const {
      // The offset turns the port number into an index into the flat output vector: with offsets 0
      // and 2, port 1 is measured at element 2. The port must be a valid index into the offsets,
      // and its first element is the one used.
      return std::make_unique<PidSource>(s, offsets[static_cast<std::size_t>(s.measurePort)]);
    }
  };
  return std::visit(Maker{outputOffsets}, settings);
}

}  // namespace cli
