// Which signals a run's rows hold: every output (and, when asked, every input
// and every state), or the ones `output.signals` names, by the names of signal_names.h.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scenario/block_description.h"
#include "scenario/signal_names.h"
#include "sim/engine.h"

namespace scenario {

enum class SignalKind { kOutput, kInput, kState };

// The columns after the time, in groups as the engine hands them to a
// recorder, in its order: each group's element names.
struct SignalGroup {
  SignalKind kind;
  SignalNames signals;
};

// Every group a run of the described block can log. A run checks the
// block's registration against its description, so these are the run's names.
std::vector<SignalGroup> LoggableSignals(const BlockDescription& description);

// The elements of each group that `names` names, in the group's order
// (whatever the order of `names`); "time" is always logged and may be named.
// Throws std::invalid_argument naming an unknown or repeated name and, for an
// unknown one, every known name.
std::vector<std::vector<std::size_t>> SelectSignals(const std::vector<SignalGroup>& groups,
                                                    std::span<const std::string> names);

class LoggedSignals {
 public:
  // `signals`: output.signals, or nullopt for every output and, with
  // `inputs`, every input and, with `states`, every state.
  LoggedSignals(const BlockDescription& description, const std::optional<std::vector<std::string>>& signals,
                bool inputs, bool states);
  LoggedSignals(const LoggedSignals&) = delete;  // its recorder refers to it
  LoggedSignals& operator=(const LoggedSignals&) = delete;

  // The logged elements of a kind, names and units, in their order.
  const SignalNames& kept(SignalKind kind) const { return kept_[Group(kind)].signals; }
  // The same as indices among every element of that kind.
  const std::vector<std::size_t>& indices(SignalKind kind) const { return indices_[Group(kind)]; }
  // "time", then every logged name: a CSV's header.
  std::vector<std::string> Columns() const;
  // Whether the engine must record the inputs, the states.
  bool recordInputs() const;
  bool recordStates() const;
  // What the engine records into: `next` itself when every column is kept,
  // else this object passing `next` the kept ones. Valid as long as both are.
  sim::Recorder& Into(sim::Recorder& next);

 private:
  class Selecting final : public sim::Recorder {
   public:
    Selecting(const LoggedSignals& signals, sim::Recorder& next);
    void Record(double t, std::span<const double> outputs, std::span<const double> inputs,
                std::span<const double> states) override;

   private:
    std::span<const double> Pick(SignalKind kind, std::span<const double> all);
    const LoggedSignals& signals_;
    sim::Recorder& next_;
    std::vector<std::vector<double>> picked_;
  };

  std::size_t Group(SignalKind kind) const;

  std::vector<SignalGroup> kept_;  // in LoggableSignals' order
  std::vector<std::vector<std::size_t>> indices_;
  bool everyColumn_ = true;
  std::optional<Selecting> selecting_;
};

}  // namespace scenario
