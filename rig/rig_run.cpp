// The rig's loop over the hits of its rate.
#include "rig/rig_run.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "rig/datagram.h"
#include "sim/errors.h"
#include "sim/sample_times.h"
#include "sim/time_scale.h"

namespace rig {

namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait, so that a stop request is seen within it.
constexpr auto kLongestWait = std::chrono::milliseconds(100);
// Datagrams taken per look at a socket that already has them: a flood cannot hold the rig at one hit.
constexpr int kMostPerLook = 256;

// Runs a simulation from hit to hit and trades datagrams with a controller in between. At a hit
// RunRig advances the simulation, takes the page's controls, listens, applies the commands the
// intake holds, sends the outputs and records the timing. The order matters: a command accepted
// before this point of a hit takes effect at that hit. Exchange handles the socket traffic and
// remembers the current controller and its stop. Listen is the one place that receives, and it
// looks for a stop request on each turn, so RunRig does its waiting there.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The index of the first hit of `rate` at or after t.
std::int64_t FirstHitFrom(sim::SampleTime rate, double t) {
  // The quotient may round to either side of a whole number, so the loops below move k until hit k
  // is at or after t and hit k - 1 is before it. With period 0.01 and t = 0.025, ceil(2.5) gives
  // 3, the hit at 0.03.
  std::int64_t k = sim::ToCount(std::ceil((t - rate.offset) / rate.period)).value_or(0);
  while (sim::SampleInstant(rate, k) < t) ++k;
  while (sim::SampleInstant(rate, k - 1) >= t) --k;
  return k;
}

class Exchange {
 public:
  Exchange(sim::Simulation& simulation, UdpSocket& socket, CommandIntake& intake, const RigOptions& options)
      : simulation_(simulation), socket_(socket), intake_(intake), options_(options), buffer_(kMaxDatagramSize + 1) {}

  void CheckStop() const {
    if (options_.stopRequest != nullptr && options_.stopRequest->load()) {
      throw sim::Interrupted(simulation_.time(), options_.stopTime);
    }
  }

  // Takes the datagrams that arrive until `deadline` (passed: those already
  // there, a bounded number); stops early once `done` says so.
  void Listen(
      Clock::time_point deadline, const std::function<bool()>& done = [] { return false; }) {
    for (int taken = 0;;) {
      CheckStop();
      if (done()) return;
      const Clock::time_point now = Clock::now();
      const bool passed = now >= deadline;
      if (passed && taken >= kMostPerLook) return;
      Peer from;
      const std::optional<std::size_t> size =
          socket_.Receive(buffer_, from, passed ? now : std::min(deadline, now + kLongestWait));
      if (!size) {
        // Past the deadline, nothing received means that the socket is drained. Before it, a slice
        // of the wait ran out or a signal came, and waiting goes on.
        if (passed) return;
        continue;
      }
      ++taken;
      // Receive returns the datagram's real length, which can exceed the buffer, so the span is
      // cut to what was stored. The buffer's extra byte still leaves an overlong datagram longer
      // than kMaxDatagramSize.
      const std::span<const std::byte> bytes(buffer_.data(), std::min(*size, buffer_.size()));
      const CommandIntake::Verdict verdict = intake_.Take(bytes, from.text, lastSent_);
      if (verdict == CommandIntake::Verdict::kDropped) continue;
      if (!controller_ || controller_->text != from.text) {
        Say(fmt::format("controller: {}", from.text));
      }
      // The sender of the last accepted datagram is the controller, so another one can take over
      // during the run; a dropped datagram changes nothing here.
      controller_ = from;
      if (verdict == CommandIntake::Verdict::kStop) stopRequested_ = true;
    }
  }

  void Send(Kind kind, std::uint64_t sequence, std::span<const double> values) {
    if (!controller_) return;
    Datagram d{kind, sequence, simulation_.time(), intake_.tripped() ? kWatchdogTripped : 0u,
               std::vector<double>(values.begin(), values.end())};
    socket_.Send(Encode(d), *controller_);
    // Only a measurement moves this time, which Listen passes to the intake with each datagram.
    if (kind == Kind::kMeasurements) lastSent_ = simulation_.time();
  }

  void Say(std::string_view line) const {
    if (options_.say) options_.say(line);
  }

  bool hasController() const { return controller_.has_value(); }
  bool stopRequested() const { return stopRequested_; }
  std::optional<double> lastSent() const { return lastSent_; }

 private:
  sim::Simulation& simulation_;
  UdpSocket& socket_;
  CommandIntake& intake_;
  const RigOptions& options_;
  std::vector<std::byte> buffer_;
  std::optional<Peer> controller_;
  std::optional<double> lastSent_;
  bool stopRequested_ = false;
};

// A number for JSON: the shortest text that reads back as the same double; null when not finite.
std::string Json(double value) { return std::isfinite(value) ? fmt::format("{}", value) : "null"; }

std::string StateJson(const sim::Simulation& simulation, const CommandIntake& intake, const RigReport& report,
                      bool paused) {
  std::string json = fmt::format("{{\"t\":{},\"hits\":{},\"paused\":{},\"tripped\":{},\"y\":[", Json(simulation.time()),
                                 report.hits, paused, intake.tripped());
  const std::span<const double> outputs = simulation.outputs();
  for (std::size_t i = 0; i < outputs.size(); ++i) json += (i == 0 ? "" : ",") + Json(outputs[i]);
  json += "],\"u\":[";
  for (std::size_t i = 0; i < intake.size(); ++i) {
    json += (i == 0 ? "" : ",") + Json(intake.Command(i).value_or(intake.elements()[i].settings.initial));
  }
  json += fmt::format(
      "],\"lateness\":{{\"largest\":{},\"mean\":{},\"missed\":{}}},\"roundTrip\":{{\"largest\":{},"
      "\"mean\":{}}}}}",
      Json(report.lateness.largest()), Json(report.lateness.mean()), report.missedDeadlines,
      Json(report.roundTrip.largest()), Json(report.roundTrip.mean()));
  return json;
}

}  // namespace

void RunRig(sim::Simulation& simulation, UdpSocket& socket, CommandIntake& intake, const RigOptions& options,
            RigReport& report) {
  Exchange exchange(simulation, socket, intake, options);
  const double start = simulation.time();
  const double stop = options.stopTime;
  const double resolution = sim::TimeResolution(start, stop);
  const sim::SampleTime rate{options.sampleTime, 0.0};

  if (options.lockstep) {
    exchange.Say("lockstep: waiting for a controller's hello");
    // This wait has no limit of its own: it ends with an accepted datagram, or with the exception
    // that Listen throws on a stop request.
    while (!exchange.hasController())
      exchange.Listen(Clock::now() + kLongestWait, [&] { return exchange.hasController(); });
  }
  // Wall time from the rig's start; the first hit, due when it is ready, sets the origin.
  const auto wall = [&](double t) {
    // At speed 4, two rig seconds take half a wall second.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((t - start) / options.speed));
  };
  std::optional<Clock::time_point> wallStart;
  const auto deadline = [&](double t) { return *wallStart + wall(t); };

  for (std::int64_t k = FirstHitFrom(rate, start);; ++k) {
    const double hit = sim::SampleInstant(rate, k);
    if (hit > stop || exchange.stopRequested()) break;
    // A hit within the run's resolution of the pause is the pause itself.
    if (hit - simulation.time() > resolution) simulation.AdvanceTo(hit);
    const double t = simulation.time();
    if (options.view != nullptr) {
      // The page's controls: a pause holds the rig at this hit, still listening.
      const Clock::time_point pausedAt = Clock::now();
      bool held = false;
      // Without a pause this passes once and does not wait. While paused, each turn takes new
      // controls, shows the state and listens for one slice, so a set, resume or restart is seen
      // on the next turn.
      for (bool paused = false;; held = true) {
        for (const LiveControl& control : options.view->TakeControls()) {
          switch (control.kind) {
            case LiveControl::Kind::kSet: intake.SetByOperator(control.input, control.value); break;
            case LiveControl::Kind::kPause: paused = true; break;
            case LiveControl::Kind::kResume: paused = false; break;
            case LiveControl::Kind::kRestart: report.restartRequested = true; break;
          }
        }
        if (!paused || report.restartRequested) break;
        options.view->Publish(StateJson(simulation, intake, report, true));
        exchange.Listen(Clock::now() + kLongestWait);
      }
      // Without this shift the deadlines would run on during the pause, and the rig would race
      // through the hits to catch up. After a pause of 3 s each later deadline lies 3 s later;
      // before the first real-time hit there is no origin to move.
      if (held && wallStart) *wallStart += Clock::now() - pausedAt;  // real time goes on from the resume
    }
    if (options.lockstep) {
      exchange.Listen(Clock::now());
    } else {
      const Clock::time_point ready = Clock::now();
      // Puts the first hit's deadline exactly at ready, so that it is due now and not counted as
      // missed, however long the start took.
      if (!wallStart) wallStart = ready - wall(t);
      const Clock::time_point due = deadline(t);
      if (ready > due) ++report.missedDeadlines;
      exchange.Listen(due);
    }
    if (exchange.stopRequested() || report.restartRequested) break;
    if (std::optional<std::string> line = intake.AtHit(t)) exchange.Say(*line);
    for (std::size_t i = 0; i < intake.size(); ++i) {
      if (const std::optional<double> command = intake.Command(i)) {
        simulation.SetInput(intake.elements()[i].element, *command);
      }
    }
    exchange.Send(Kind::kMeasurements, static_cast<std::uint64_t>(k), simulation.outputs());
    // Taken before the state is published, so that building the JSON is not counted as lateness.
    const Clock::time_point sent = Clock::now();
    ++report.hits;
    report.endTime = t;
    if (options.view != nullptr) options.view->Publish(StateJson(simulation, intake, report, false));
    if (!options.lockstep) {
      // Listen returned no earlier than the deadline, so this is not negative.
      report.lateness.Add(Seconds(sent - deadline(t)));
      continue;
    }
    // Lockstep: this hit's answer (or a stop), for at most the watchdog time.
    const auto answered = [&] { return intake.answered() == t || exchange.stopRequested(); };
    exchange.Listen(sent + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.watchdog)),
                    answered);
    if (intake.answered() == t) {
      report.roundTrip.Add(Seconds(Clock::now() - sent));
    } else if (!exchange.stopRequested()) {
      // Neither an answer nor a stop came within the watchdog time: the intake is told, and the
      // run goes on to the next hit.
      if (std::optional<std::string> line = intake.Silent(t)) exchange.Say(*line);
    }
  }
  if (exchange.stopRequested()) {
    report.stoppedByController = true;
    exchange.Say(fmt::format("stopped by the controller at t = {}", simulation.time()));
  } else if (!report.restartRequested && stop - simulation.time() > resolution) {
    // The stop time need not be a hit: with a sample time of 0.01 and a stop at 0.025 the last hit
    // is 0.02, and the rest is run here. A controller's stop or a restart ends the run where it
    // is.
    simulation.AdvanceTo(stop);
  }
  // Reached after a stop or restart too, but not when an exception such as sim::Interrupted leaves
  // the loop.
  simulation.Finish();
  report.endTime = simulation.time();
  exchange.Send(Kind::kEnd, 0, {});
}

}  // namespace rig
