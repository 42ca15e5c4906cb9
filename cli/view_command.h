// `plantsim view RUN.csv --block NAME`: the live view's page on a finished
// run's log, played in the browser with play, pause and a time slider.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace cli {

struct ViewRequest {
  std::filesystem::path csv;
  std::string block;  // whose description names the columns and draws the rig
  std::string http = "127.0.0.1:8080";
  bool allowRemote = false;
  std::vector<std::filesystem::path> blockPath;
};

// Serves until `stopRequest` (Ctrl-C). Throws ScenarioError for a log that
// is not the block's (its columns named otherwise, a row not all numbers).
void ViewRun(const ViewRequest& request, const std::atomic<bool>* stopRequest);

}  // namespace cli
