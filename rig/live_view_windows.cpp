// The live view comes with the rig, which the Windows build does not have yet.
#include <stdexcept>

#include "rig/live_view.h"

namespace rig {

class LiveView::Server {};

LiveView::LiveView(const Endpoint&, const std::filesystem::path&, std::string, std::size_t) {
  throw std::runtime_error("plantsim serve --http and plantsim view are not available in this build");
}
LiveView::~LiveView() = default;
Endpoint LiveView::local() const { return {}; }
void LiveView::Publish(std::string) {}
std::vector<LiveControl> LiveView::TakeControls() { return {}; }
void LiveView::ServeLog(std::string) {}
std::filesystem::path LiveViewAssets() { return {}; }

}  // namespace rig
