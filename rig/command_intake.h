// What the rig takes from the network. Every datagram is checked (layout,
// version, size, sender, order, age, finiteness) before it can touch the run,
// and each rejection is counted; the controller is the address of the first
// datagram that passes, and another sender is refused unless allowed. At
// each hit the intake gives the commands in force there, with the watchdog
// over them: a controller silent for longer than the watchdog time has its
// commands replaced by the scenario's safe values (or held), until it sends again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rig/datagram.h"
#include "scenario/sources.h"

namespace rig {

// One input element fed from the network, in the order of the command datagram's values.
struct NetworkElement {
  std::size_t element = 0;  // the block's input element (ports in order, flattened)
  std::string name;         // for messages and the live view
  std::string unit;
  scenario::NetworkSettings settings;
};

struct DatagramCounts {
  std::uint64_t accepted = 0;
  std::uint64_t malformed = 0;  // not one of ours: too short, another magic or kind, a kind only the rig sends,
                                // or a command answering a measurement never sent
  std::uint64_t wrongVersion = 0;
  std::uint64_t wrongSize = 0;   // a length other than its count, or a count other than the rig's
  std::uint64_t outOfOrder = 0;  // a sequence number not above the last accepted one
  std::uint64_t stale = 0;       // answering a measurement older than the watchdog time (lockstep: not the awaited one)
  std::uint64_t nonFinite = 0;   // a NaN or infinity for an element that refuses them
  std::uint64_t foreignSender = 0;  // from another address than the controller's
};

class CommandIntake {
 public:
  enum class Verdict { kDropped, kHello, kCommands, kStop };

  // `lockstep`: a command must answer the last measurement exactly.
  CommandIntake(std::vector<NetworkElement> elements, double watchdog, bool allowOtherSenders, bool lockstep,
                double startTime);

  // One datagram from `sender` (its address as text, "127.0.0.1:5000"),
  // `lastSent` the rig time of the last measurement sent (none yet: nullopt).
  Verdict Take(std::span<const std::byte> bytes, std::string_view sender, std::optional<double> lastSent);

  // At the hit at rig time t, before the commands in force take effect:
  // trips the watchdog when no command was accepted for longer than the
  // watchdog time, resumes it when commands came since it tripped. Returns
  // the line that says so, when it trips or resumes.
  std::optional<std::string> AtHit(double t);
  // Trips the watchdog now (lockstep: the answer did not come in time).
  std::optional<std::string> Silent(double t);

  // The operator's value for input i (the live view), in force from the next
  // hit until the controller's next command; the watchdog leaves it alone.
  void SetByOperator(std::size_t i, double value);

  // The value input i (of the elements given) takes at this hit; nullopt:
  // the scenario's own (no command yet, and no safe value in force).
  std::optional<double> Command(std::size_t i) const;
  std::size_t size() const { return elements_.size(); }
  const std::vector<NetworkElement>& elements() const { return elements_; }

  bool tripped() const { return tripped_; }
  std::uint64_t trips() const { return trips_; }
  const std::optional<std::string>& controller() const { return controller_; }
  // The time of the measurement the last accepted command answered.
  std::optional<double> answered() const { return answered_; }
  const DatagramCounts& counts() const { return counts_; }

 private:
  Verdict Drop(std::uint64_t& counter);
  std::string Trip(double t);

  std::vector<NetworkElement> elements_;
  double watchdog_;
  bool allowOtherSenders_;
  bool lockstep_;
  std::optional<std::string> controller_;
  std::optional<std::uint64_t> lastSequence_;
  std::optional<std::vector<double>> commands_;  // the last accepted
  std::vector<bool> byOperator_;                 // set from the live view since
  std::optional<double> answered_;
  double lastHeard_;  // rig time of the last accepted command (the start before any)
  bool heardSinceTrip_ = false;
  bool tripped_ = false;
  std::uint64_t trips_ = 0;
  DatagramCounts counts_;
};

}  // namespace rig
