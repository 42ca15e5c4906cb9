// `plantsim serve SCENARIO.toml`: the scenario's block as a rig, in real time
// or in lockstep with a controller over UDP (rig/).
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/run.h"
#include "scenario/command_line_overrides.h"

namespace cli {

struct ServeRequest {
  std::filesystem::path scenario;
  scenario::CommandLineOverrides overrides;
  std::optional<std::string> csv;  // -o: the log is written only when asked
  bool states = false;
  std::vector<std::filesystem::path> blockPath;
  std::string udp = "127.0.0.1:47800";
  std::optional<std::string> http;  // --http: the live view's address
  bool allowRemote = false;        // an address other than loopback
  bool allowOtherSenders = false;  // commands from more than one address
  double speed = 1.0;
  bool lockstep = false;
};

// Serves until the stop time, a stop datagram or `stopRequest` (then throws
// sim::Interrupted, the rows so far in the partial CSV); prints what the rig
// measured (lateness or round trips, datagrams, watchdog) to `out` however it
// ends. Throws ScenarioError for a malformed scenario or command line, as
// RunScenario does otherwise.
void ServeScenario(const ServeRequest& request, std::ostream& out, const std::atomic<bool>* stopRequest,
                   RunRemains& remains);

}  // namespace cli
