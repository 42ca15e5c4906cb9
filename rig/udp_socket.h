// A UDP socket for the rig, bound to one address: the platform's sockets
// behind one small interface (udp_socket_posix.cpp; on Windows the rig is not
// available yet and udp_socket_windows.cpp says so).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rig {

// An address and port as the user writes them: "127.0.0.1:47800",
// "[::1]:47800". Numeric addresses only: nothing is looked up.
struct Endpoint {
  std::string address;
  std::uint16_t port = 0;
};

// Throws std::invalid_argument naming what is wrong.
Endpoint ParseEndpoint(std::string_view text);

// Whether the address is a loopback one (127.0.0.0/8, ::1, or 127/8 mapped into IPv6).
bool IsLoopback(const Endpoint& endpoint);

// Where a datagram came from; `text` ("127.0.0.1:5000", "[::1]:5000")
// identifies the sender, `raw` is the platform's address to answer to.
struct Peer {
  std::string text;
  std::array<std::byte, 128> raw{};
  std::uint32_t size = 0;
};

class UdpSocket {
 public:
  // Binds; throws std::runtime_error naming the address and the system's reason.
  explicit UdpSocket(const Endpoint& bind);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // The address bound to, the port the system chose if it was 0.
  Endpoint local() const;

  // Waits for one datagram until `deadline` (a deadline already passed: only
  // one that is there now). Returns its size, nullopt when none came or a
  // signal interrupted the wait. `buffer` should hold kMaxDatagramSize + 1
  // bytes, so that a longer datagram is seen to be too long.
  std::optional<std::size_t> Receive(std::span<std::byte> buffer, Peer& from,
                                     std::chrono::steady_clock::time_point deadline);

  // Sends one datagram; a failure (the peer's port closed) is not an error of
  // the rig: returns false.
  bool Send(std::span<const std::byte> datagram, const Peer& to);

 private:
  std::intptr_t handle_ = -1;
  Endpoint local_;
};

}  // namespace rig
