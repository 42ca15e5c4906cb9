// Checking datagrams from the network, and the watchdog over the commands they bring.
#include "rig/command_intake.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace rig {

// Decides which datagrams count and which command values are in force at a hit. Take runs its
// checks before it changes the controller, sequence or commands, so a dropped datagram leaves just
// a counter behind. AtHit compares the time since lastHeard_ with the watchdog time and must come
// before Command, which picks between safe value, last command and none. heardSinceTrip_ links the
// two sides: Take sets it, and AtHit ends a trip on it.
CommandIntake::CommandIntake(std::vector<NetworkElement> elements, double watchdog, bool allowOtherSenders,
                             bool lockstep, double startTime)
    : elements_(std::move(elements)),
      watchdog_(watchdog),
      allowOtherSenders_(allowOtherSenders),
      lockstep_(lockstep),
      byOperator_(elements_.size(), false),
      lastHeard_(startTime) {}

CommandIntake::Verdict CommandIntake::Drop(std::uint64_t& counter) {
  ++counter;
  return Verdict::kDropped;
}

CommandIntake::Verdict CommandIntake::Take(std::span<const std::byte> bytes, std::string_view sender,
                                           std::optional<double> lastSent) {
  const Decoded decoded = Decode(bytes);
  switch (decoded.fault) {
    case Fault::kMalformed: return Drop(counts_.malformed);
    case Fault::kVersion: return Drop(counts_.wrongVersion);
    case Fault::kSize: return Drop(counts_.wrongSize);
    case Fault::kNone: break;
  }
  const Datagram& d = decoded.datagram;
  // Decode accepts the kinds the rig itself sends too; arriving here, they are refused.
  if (d.kind != Kind::kCommands && d.kind != Kind::kHello && d.kind != Kind::kStop) return Drop(counts_.malformed);

  // An unset controller_ differs from every sender, so the first one is new and passes the next
  // check.
  const bool newSender = controller_ != sender;
  if (newSender && controller_ && !allowOtherSenders_) return Drop(counts_.foreignSender);
  const std::size_t expected = d.kind == Kind::kCommands ? elements_.size() : 0;
  if (d.values.size() != expected) return Drop(counts_.wrongSize);
  // A new sender brings its own counter and is not compared. After 7 is accepted, 7 and 6 are
  // dropped and 9 passes: gaps do not matter.
  if (!newSender && lastSequence_ && d.sequence <= *lastSequence_) return Drop(counts_.outOfOrder);

  if (d.kind == Kind::kCommands) {
    // A command answers a measurement the rig sent: not a later one, and
    // (lockstep) exactly the last, or (real time) one within the watchdog time.
    if (!lastSent || !std::isfinite(d.time) || d.time > *lastSent) return Drop(counts_.malformed);
    // With a last measurement at 2.0 and a watchdog of 0.5, real time takes an answer to 1.5 and
    // drops one to 1.4; lockstep takes 2.0 alone.
    if (lockstep_ ? d.time != *lastSent : d.time < *lastSent - watchdog_) return Drop(counts_.stale);
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      if (!std::isfinite(d.values[i]) && elements_[i].settings.nonFinite == scenario::NonFiniteCommands::kRefuse) {
        // One refused element drops the whole datagram, so commands are never applied in part.
        return Drop(counts_.nonFinite);
      }
    }
  }

  ++counts_.accepted;
  if (newSender) controller_ = std::string(sender);
  lastSequence_ = d.sequence;
  switch (d.kind) {
    case Kind::kCommands:
      commands_ = d.values;
      byOperator_.assign(elements_.size(), false);
      answered_ = d.time;
      // The newest measurement's time, not the one answered: a late answer to 1.8 when 2.0 was
      // sent counts as heard at 2.0. Hello and stop leave this alone, so they do not hold off the
      // watchdog.
      lastHeard_ = *lastSent;
      heardSinceTrip_ = true;
      return Verdict::kCommands;
    case Kind::kStop: return Verdict::kStop;
    default: return Verdict::kHello;
  }
}

std::string CommandIntake::Trip(double t) {
  tripped_ = true;
  heardSinceTrip_ = false;
  ++trips_;
  std::string line = fmt::format("watchdog: no command for {} s at t = {}:", t - lastHeard_, t);
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const NetworkElement& e = elements_[i];
    // For the message only: commands_ stays as it is, and Command does the replacing while
    // tripped_ is set.
    const std::optional<double> held = commands_ ? std::optional((*commands_)[i]) : std::nullopt;
    line += i == 0 ? " " : ", ";
    if (e.settings.safe) {
      line += fmt::format("{} set to its safe value {}", e.name, *e.settings.safe);
    } else {
      line += fmt::format("{} held at {}", e.name, held.value_or(e.settings.initial));
    }
  }
  return line;
}

std::optional<std::string> CommandIntake::AtHit(double t) {
  if (tripped_) {
    // One trip gives one line; later hits stay quiet until a command is accepted.
    if (!heardSinceTrip_) return std::nullopt;
    tripped_ = false;
    return fmt::format("watchdog: commands again at t = {}, the controller's values in force", t);
  }
  // Strictly longer: heard at 2.0 with a watchdog of 0.5, a hit at 2.5 does not trip.
  if (t - lastHeard_ > watchdog_) return Trip(t);
  return std::nullopt;
}

std::optional<std::string> CommandIntake::Silent(double t) {
  if (tripped_) return std::nullopt;
  return Trip(t);
}

void CommandIntake::SetByOperator(std::size_t i, double value) {
  // Before any command there is nothing to write into, so each input starts from its initial
  // value. From then on Command returns those for the other inputs instead of nullopt.
  if (!commands_) {
    commands_.emplace();
    for (const NetworkElement& e : elements_) commands_->push_back(e.settings.initial);
  }
  (*commands_)[i] = value;
  byOperator_[i] = true;
}

std::optional<double> CommandIntake::Command(std::size_t i) const {
  // An input without a safe value falls through to its last command, as does one the operator has
  // set.
  if (tripped_ && elements_[i].settings.safe && !byOperator_[i]) return elements_[i].settings.safe;
  if (commands_) return (*commands_)[i];
  return std::nullopt;
}

}  // namespace rig
