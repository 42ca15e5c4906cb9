// What `plantsim serve` and `plantsim view` share: addresses checked before
// anything listens, and the layout the live view's page reads first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rig/command_intake.h"
#include "rig/udp_socket.h"
#include "scenario/block_description.h"

namespace cli {

// The address given to `option`: a loopback one, or another with
// `allowRemote` (then a warning says so). ScenarioError for anything else.
rig::Endpoint CheckedEndpoint(std::string_view option, const std::string& text, bool allowRemote);

// ADDRESS:PORT, an IPv6 address in brackets.
std::string Shown(const rig::Endpoint& endpoint);

// The page's layout as JSON: the title, the block, every output element and
// the network-fed inputs, each with its unit; `log`: the page plays /log.
std::string LayoutJson(std::string_view title, const scenario::BlockDescription& description,
                       const std::vector<rig::NetworkElement>& network, bool log);

}  // namespace cli
