// The live view of `plantsim serve --http`: a small HTTP server on its own
// thread that serves the page (rig/assets/, from a fixed list of files: no
// path of a request reaches the file system), the run's layout, a stream of
// the rig's state as server-sent events, and the page's controls. The rig
// publishes its state at every hit (or, for a finished run, hands over its
// log, which the page plays itself); the stream carries the latest at most
// kStreamRate times a second, whatever the rig's rate. Controls are checked
// here (action, input index, a finite value, a bounded request) and queued
// for the rig to take at its next hit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rig/udp_socket.h"

namespace rig {

inline constexpr int kStreamRate = 25;  // events per second, at most

struct LiveControl {
  enum class Kind { kPause, kResume, kSet, kRestart };
  Kind kind = Kind::kPause;
  std::size_t input = 0;  // kSet: index among the network-fed elements
  double value = 0.0;
};

class LiveView {
 public:
  // Listens on `address` (checked as --udp's is, by the caller); `layout` is
  // the JSON the page reads first; `networkInputs` bounds a control's index.
  // Throws std::runtime_error when it cannot listen or the assets are missing.
  LiveView(const Endpoint& address, const std::filesystem::path& assets, std::string layout,
           std::size_t networkInputs);
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  Endpoint local() const;
  // The rig's state as one JSON object; the latest replaces any not yet streamed.
  void Publish(std::string state);
  // The controls received since the last call, in order.
  std::vector<LiveControl> TakeControls();
  // A finished run's log as JSON, served at /log for the page to play (plantsim view).
  void ServeLog(std::string log);

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

// Where the page's files are: the build's or installed share/plantsim/rig
// beside the command's bin/, else the source tree's rig/assets.
std::filesystem::path LiveViewAssets();

}  // namespace rig
