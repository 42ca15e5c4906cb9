// The rig's UDP socket on POSIX systems.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "rig/udp_socket.h"

namespace rig {

namespace {

// Wraps a bound POSIX datagram socket and turns numeric addresses from text into the system's form
// and back. Resolve serves ParseEndpoint, IsLoopback and the constructor, for IPv4 and IPv6 alike.
// Receive records the sender twice in a Peer: as text, to recognise it, and as raw bytes, which
// Send hands back to the system unchanged. The object owns its descriptor from the constructor to
// the destructor.
struct Resolved {
  sockaddr_storage address{};
  socklen_t size = 0;
};

// Numeric only: a name is never looked up.
std::optional<Resolved> Resolve(const Endpoint& endpoint) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(endpoint.port);
  if (getaddrinfo(endpoint.address.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return std::nullopt;
  Resolved resolved;
  // sockaddr_storage has room for either family's address. The copy is needed because the list is
  // freed just below.
  std::memcpy(&resolved.address, found->ai_addr, found->ai_addrlen);
  resolved.size = found->ai_addrlen;
  freeaddrinfo(found);
  return resolved;
}

std::string Text(const sockaddr* address) {
  char host[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    return fmt::format("[{}]:{}", host, ntohs(v6->sin6_port));
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
  inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
  return fmt::format("{}:{}", host, ntohs(v4->sin_port));
}

}  // namespace

Endpoint ParseEndpoint(std::string_view text) {
  // The last colon is the port's, since an IPv6 address has colons of its own: "[::1]:47800"
  // splits into "[::1]" and "47800".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) throw std::invalid_argument("expected ADDRESS:PORT");
  std::string_view address = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  } else if (address.find(':') != std::string_view::npos) {
    throw std::invalid_argument("an IPv6 address goes in brackets: [::1]:PORT");
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The range is checked before the cast to 16 bits, which would turn 70000 into 4464. The check
  // of the end refuses "80x".
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535) {
    throw std::invalid_argument(fmt::format("'{}' is not a port number (0 to 65535)", port));
  }
  Endpoint endpoint{std::string(address), static_cast<std::uint16_t>(value)};
  // A check only: the result is dropped, and the socket's constructor resolves the endpoint again.
  if (!Resolve(endpoint)) {
    throw std::invalid_argument(fmt::format("'{}' is not a numeric IPv4 or IPv6 address", address));
  }
  return endpoint;
}

bool IsLoopback(const Endpoint& endpoint) {
  const std::optional<Resolved> resolved = Resolve(endpoint);
  if (!resolved) return false;
  if (resolved->address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&resolved->address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&resolved->address);
  if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
}

UdpSocket::UdpSocket(const Endpoint& bind) {
  const std::optional<Resolved> resolved = Resolve(bind);
  if (!resolved) throw std::runtime_error(fmt::format("'{}' is not a numeric address", bind.address));
  const int fd = socket(resolved->address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(fmt::format("cannot open a UDP socket: {}", std::strerror(errno)));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&resolved->address), resolved->size) != 0) {
    // Saved first, because close may overwrite errno. The descriptor is closed by hand, as the
    // destructor does not run when the constructor throws.
    const int error = errno;
    close(fd);
    throw std::runtime_error(
        fmt::format("cannot bind UDP {}: {}", Text(reinterpret_cast<const sockaddr*>(&resolved->address)),
                    std::strerror(error)));
  }
  handle_ = fd;
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
  local_ = bind;
  local_.port = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port
                                                  : reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
}

// The constructor throws unless it has a bound socket, and copying is deleted, so handle_ is open
// here and closed once.
UdpSocket::~UdpSocket() { close(static_cast<int>(handle_)); }

Endpoint UdpSocket::local() const { return local_; }

std::optional<std::size_t> UdpSocket::Receive(std::span<std::byte> buffer, Peer& from,
                                              std::chrono::steady_clock::time_point deadline) {
  // A deadline already passed becomes a zero timeout, with which ppoll only looks; a negative
  // timeout would be an error.
  const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  pollfd watched{static_cast<int>(handle_), POLLIN, 0};
  if (ppoll(&watched, 1, &timeout, nullptr) <= 0) return std::nullopt;  // timeout, or EINTR from a signal
  sockaddr_storage sender{};
  socklen_t size = sizeof sender;
  // MSG_DONTWAIT, because the system may report a datagram as ready and then discard it, for a bad
  // checksum say, and the read would block past the deadline.
  const ssize_t got = recvfrom(static_cast<int>(handle_), buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&sender), &size);
  if (got < 0) return std::nullopt;
  from.text = Text(reinterpret_cast<const sockaddr*>(&sender));
  std::memcpy(from.raw.data(), &sender, std::min<std::size_t>(size, from.raw.size()));
  from.size = size;
  // MSG_TRUNC: the datagram's real length, which may exceed the buffer.
  return static_cast<std::size_t>(got);
}

bool UdpSocket::Send(std::span<const std::byte> datagram, const Peer& to) {
  // A failure gives -1, which differs from the size, and so false. The datagram leaves from the
  // bound socket, so the peer sees the rig's own port as its source.
  return sendto(static_cast<int>(handle_), datagram.data(), datagram.size(), 0,
                reinterpret_cast<const sockaddr*>(to.raw.data()), to.size) == static_cast<ssize_t>(datagram.size());
}

}  // namespace rig
