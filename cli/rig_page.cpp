// Addresses and the page's layout, for serve and view.
#include "cli/rig_page.h"

#include <fmt/format.h>

#include <stdexcept>

#include "scenario/message_text.h"
#include "scenario/scenario_error.h"

namespace cli {

namespace {

// A JSON string of any text.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<int>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

rig::Endpoint CheckedEndpoint(std::string_view option, const std::string& text, bool allowRemote) {
  rig::Endpoint endpoint;
  try {
    endpoint = rig::ParseEndpoint(text);
  } catch (const std::invalid_argument& error) {
    throw scenario::ScenarioError(fmt::format("{} '{}': {}", option, scenario::Shown(text), error.what()));
  }
  // A loopback address returns before `allowRemote` is looked at, so passing the option with one
  // brings no warning.
  if (rig::IsLoopback(endpoint)) return endpoint;
  if (!allowRemote) {
    throw scenario::ScenarioError(fmt::format("{} '{}' is not a loopback address; to serve other machines, pass "
                                              "--allow-remote as well",
                                              option, scenario::Shown(text)));
  }
  fmt::print(stderr,
             "plantsim: warning: serving on {}, which other machines may reach: anyone who can send to it can "
             "command the rig\n",
             scenario::SafeLine(text));
  return endpoint;
}

std::string Shown(const rig::Endpoint& endpoint) {
  // Only an IPv6 address holds a colon. The brackets keep its colons apart from the port's: ::1
  // with port 8080 gives [::1]:8080.
  return endpoint.address.find(':') != std::string::npos ? fmt::format("[{}]:{}", endpoint.address, endpoint.port)
                                                          : fmt::format("{}:{}", endpoint.address, endpoint.port);
}

std::string LayoutJson(std::string_view title, const scenario::BlockDescription& description,
                       const std::vector<rig::NetworkElement>& network, bool log) {
  // Doubled braces are fmt's escape for literal ones, and fmt prints a bool as true or false,
  // which is valid JSON unquoted.
  std::string json = fmt::format("{{\"title\":{},\"block\":{},\"log\":{},\"outputs\":[", JsonString(title),
                                 JsonString(description.block), log);
  bool first = true;
  for (const auto& output : description.outputs) {
    // An output of width 3 named x gives the entries x[0], x[1] and x[2], while a scalar keeps its
    // bare name. `first` lives outside both loops and is cleared after each element, so the comma
    // is right across ports too.
    for (int i = 0; i < output.width; ++i, first = false) {
      json += fmt::format("{}{{\"name\":{},\"unit\":{}}}", first ? "" : ",",
                          JsonString(output.width > 1 ? fmt::format("{}[{}]", output.name, i) : output.name),
                          JsonString(output.unit));
    }
  }
  json += "],\"inputs\":[";
  for (std::size_t i = 0; i < network.size(); ++i) {
    json += fmt::format("{}{{\"name\":{},\"unit\":{}}}", i == 0 ? "" : ",", JsonString(network[i].name),
                        JsonString(network[i].unit));
  }
  return json + "]}";
}

}  // namespace cli
