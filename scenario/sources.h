// Input sources of the plantsim command: signal generators, time tables and a discrete PID controller.
//
// Every instant at which a source jumps is computed from an integer count as
// one product (origin + k * spacing), never by adding up periods, so that the
// engine's time events fall on the same doubles however long the run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "sim/engine.h"
#include "sim/sample_times.h"

namespace scenario {

struct ConstantSettings {
  double value = 0.0;
};

// `initial` before `time`, `final` from `time` on.
struct StepSettings {
  double time = 0.0;
  double initial = 0.0;
  double final = 1.0;
};

// offset + amplitude during [delay + k*period, delay + k*period + width), offset otherwise.
struct PulseSettings {
  double period = 1.0;
  double width = 0.5;
  double delay = 0.0;
  double amplitude = 1.0;
  double offset = 0.0;
};

// From `delay` on: offset + amplitude for the first half of each period,
// offset - amplitude for the second; offset before `delay`.
struct SquareSettings {
  double period = 1.0;
  double delay = 0.0;
  double amplitude = 1.0;
  double offset = 0.0;
};

// offset + amplitude * sin(omega * t + phase), omega in rad/s.
struct SineSettings {
  double amplitude = 1.0;
  double omega = 1.0;
  double phase = 0.0;
  double offset = 0.0;
};

// `initial` until `start`, then rising by `slope` per second.
struct RampSettings {
  double start = 0.0;
  double slope = 1.0;
  double initial = 0.0;
};

enum class Interpolation { kHold, kLinear };

// Values at the table's times; before the first time the first value, after
// the last the last value. Hold keeps each value until the next time; linear
// interpolates between neighbours.
struct TableSettings {
  std::shared_ptr<const std::vector<double>> times;
  std::shared_ptr<const std::vector<double>> values;
  Interpolation interpolation = Interpolation::kHold;
};

// A discrete PID controller on one block output, sampled every `sampleTime`
// from t = 0 (hits at k * sampleTime): error e = setpoint - y, command
// u = bias + kp e + I + D, limited to [min, max]. I sums ki * sampleTime * e
// and stops summing while the limited command would be pushed further; D is
// -kd * (y - y_prev) / sampleTime (on the measurement, so a set-point change
// gives no kick), 0 at the first hit. With the computation delay (the default)
// the command computed at one hit takes effect from the next hit on; without it,
// at the hit itself. Until the first command takes effect the output is `initial`.
struct PidSettings {
  int measurePort = 0;  // the block's output port
  double setpoint = 0.0;
  double kp = 0.0;
  double ki = 0.0;
  double kd = 0.0;
  double sampleTime = 0.1;
  double min = -1e300;
  double max = 1e300;
  double bias = 0.0;
  double initial = 0.0;
  bool computationDelay = true;
};

// What the rig does with a command that is not a finite number.
enum class NonFiniteCommands { kRefuse, kPass };

// An input element set by the controller of `plantsim serve` at the hits
// k * sampleTime of the rig's rate ([rig] sample_time); anywhere else
// (plantsim run, the front ends) it holds `initial`. Its rate joins the
// sample-time table as a PID's does, so a run under the rig takes the same
// steps as one under the command's PID at that rate.
struct NetworkSettings {
  double initial = 0.0;        // until the first command takes effect
  std::optional<double> safe;  // what the watchdog sets when the controller is silent; none: hold the last command
  NonFiniteCommands nonFinite = NonFiniteCommands::kRefuse;  // kRefuse: a datagram carrying one is dropped
  double sampleTime = 0.01;    // the rig's, copied from [rig]
};

using SourceSettings = std::variant<ConstantSettings, StepSettings, PulseSettings, SquareSettings, SineSettings,
                                    RampSettings, TableSettings, PidSettings, NetworkSettings>;

// The PID's arithmetic, one hit at a time: Sample takes the measurement at a
// hit and gives the command computed there (limited, with anti-windup). The
// PID source applies it at its hits; a caller's controller may run the same.
class PidLaw {
 public:
  explicit PidLaw(const PidSettings& s) : s_(s) {}
  double Sample(double measured);

 private:
  PidSettings s_;
  double integral_ = 0.0;
  std::optional<double> previous_;
};

// The instants origin + k * spacing, k = 0, 1, 2, ... (spacing > 0). Exact
// while k stays within sim::kLargestExactCount: a run checks its trains with
// sim::CountableInstants, and their spacings against sim::TimeResolution.
class EdgeTrain {
 public:
  EdgeTrain(double origin, double spacing) : origin_(origin), spacing_(spacing) {}
  double origin() const { return origin_; }
  double spacing() const { return spacing_; }
  // Counted as the engine counts its sample hits, so that a PID's hits are the engine's.
  double Edge(std::int64_t k) const { return sim::SampleInstant({spacing_, origin_}, k); }
  // The index of the last edge at or before t; -1 before the first. Beyond
  // the countable edges it stops at sim::kLargestExactCount.
  std::int64_t LastAtOrBefore(double t) const;
  double NextAfter(double t) const { return Edge(LastAtOrBefore(t) + 1); }
  // How many edges lie in (from, to], from the quotients in double
  // arithmetic: within one of the exact count while the counts are
  // countable, an estimate beyond.
  double CountIn(double from, double to) const;

 private:
  double origin_;
  double spacing_;
};

// The edge trains of the sources that jump periodically, as the sources
// build them, so that a scenario can be checked against a run before it starts.
EdgeTrain RisingEdges(const PulseSettings& s);   // delay + k * period
EdgeTrain FallingEdges(const PulseSettings& s);  // delay + width + k * period
EdgeTrain Edges(const SquareSettings& s);        // delay + k * (period / 2)
EdgeTrain Hits(const PidSettings& s);            // k * sample_time

// `outputOffsets[p]`: index of output port p's first element in the engine's
// flattened output vector (used by the PID controller).
std::unique_ptr<sim::Source> MakeSource(const SourceSettings& settings, std::span<const std::size_t> outputOffsets);

}  // namespace scenario
