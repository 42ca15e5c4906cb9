// The rig: a paused simulation run to its stop time, exchanging datagrams with
// a controller at the hits of the rig's rate. In real time each hit's
// measurement goes out when the monotonic clock reaches the hit (the engine
// computes the step first and the rig waits, listening, until its deadline);
// in lockstep the rig waits at each hit for the controller's answer to it. The
// commands accepted up to a hit take effect there, as a sampled controller's
// output does, so a controller answering every hit in lockstep gives the log
// of the command's PID (and of plantsim.closed_loop) with the same arithmetic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "rig/command_intake.h"
#include "rig/live_view.h"
#include "rig/timing_log.h"
#include "rig/udp_socket.h"
#include "sim/simulation.h"

namespace rig {

struct RigOptions {
  bool lockstep = false;
  double speed = 1.0;       // real time: rig seconds per wall second
  double sampleTime = 0.01;  // the rig's rate, hits at k * sampleTime
  double stopTime = 0.0;
  double watchdog = 0.5;    // lockstep: the longest wait for an answer, wall seconds
  const std::atomic<bool>* stopRequest = nullptr;  // Ctrl-C: sim::Interrupted at the next hit or wait
  std::function<void(std::string_view)> say;       // one line for the operator (watchdog, controller)
  LiveView* view = nullptr;  // --http: the state published at every hit, its controls taken there
};

struct RigReport {
  std::uint64_t hits = 0;
  double endTime = 0.0;
  TimingLog lateness;  // real time: measurement sent minus deadline, s
  std::uint64_t missedDeadlines = 0;  // real time: hits whose step was computed after their deadline
  TimingLog roundTrip;  // lockstep: measurement sent to its answer accepted, s
  bool stoppedByController = false;
  bool restartRequested = false;  // by the live view: the run ended where it was, to begin again
};

// Runs `simulation`, paused at its start, to options.stopTime (or to a stop
// datagram from the controller, or the live view's restart) and finishes it. Throws as
// sim::Simulation::AdvanceTo does, and sim::Interrupted on a stop request;
// `report` holds what was measured until then.
void RunRig(sim::Simulation& simulation, UdpSocket& socket, CommandIntake& intake, const RigOptions& options,
            RigReport& report);

}  // namespace rig
