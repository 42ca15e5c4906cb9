// The rig's sockets are not ported to Windows: every use says so, and
// `plantsim serve` fails with that line before anything else.
#include <stdexcept>

#include "rig/udp_socket.h"

namespace rig {

namespace {

[[noreturn]] void NotAvailable() {
  throw std::runtime_error(
      "plantsim serve and plantsim view are not available in this build: the rig's sockets exist on Linux only");
}

}  // namespace

Endpoint ParseEndpoint(std::string_view) { NotAvailable(); }
bool IsLoopback(const Endpoint&) { NotAvailable(); }
UdpSocket::UdpSocket(const Endpoint&) { NotAvailable(); }
UdpSocket::~UdpSocket() = default;
Endpoint UdpSocket::local() const { return local_; }
std::optional<std::size_t> UdpSocket::Receive(std::span<std::byte>, Peer&, std::chrono::steady_clock::time_point) {
  NotAvailable();
}
bool UdpSocket::Send(std::span<const std::byte>, const Peer&) { NotAvailable(); }

}  // namespace rig
