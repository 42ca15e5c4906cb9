// The live view's server: Boost.Beast over Asio, one thread of its own.
#include <fmt/format.h>

#include <utility>  // before Asio, whose coroutine header of Boost 1.74 lacks it under C++20

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "rig/live_view.h"

namespace rig {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Serves a live page of a running simulation over HTTP: fixed files, a layout, a log, a stream of
// state events and a control request. The rig's thread hands in states and takes out controls
// through LiveView, which forwards to Server, while the server's own thread runs io_ and its
// handlers. The fields after mutex_ are shared between the two threads and take the lock. Accept
// makes a Session of a connection; it answers one request and ends, or becomes a stream that Tick
// feeds.
constexpr std::size_t kMostSessions = 32;
constexpr auto kRequestTime = std::chrono::seconds(10);

struct Asset {
  const char* target;
  const char* file;
  const char* type;
};

// The only files the server reads, each under its own request target.
constexpr Asset kAssets[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/view.js", "view.js", "text/javascript; charset=utf-8"},
    {"/view.css", "view.css", "text/css; charset=utf-8"},
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("the live view's page is missing: cannot read '{}'", path.string()));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "a=1&b=2" into its pairs; nullopt for anything else than plain key=value pairs.
std::optional<std::map<std::string, std::string>> Query(std::string_view query) {
  std::map<std::string, std::string> pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    // A pair without '=' or with an empty key spoils the whole query, and so does the empty pair
    // in "a=1&&b=2". A trailing '&' passes, since nothing is left after it.
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    // emplace keeps the first of a repeated key, so "a=1&a=2" gives one pair, a=1. Nothing is
    // percent-decoded.
    pairs.emplace(pair.substr(0, equals), pair.substr(equals + 1));
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return pairs;
}

}  // namespace

class LiveView::Server {
 public:
  Server(const Endpoint& address, const std::filesystem::path& assets, std::string layout, std::size_t inputs)
      : acceptor_(io_), tick_(io_), layout_(std::move(layout)), inputs_(inputs) {
    for (const Asset& asset : kAssets) files_[asset.target] = ReadAll(assets / asset.file);
    boost::system::error_code ec;
    const tcp::endpoint at(asio::ip::make_address(address.address, ec), address.port);
    if (ec) throw std::runtime_error(fmt::format("'{}' is not a numeric address", address.address));
    acceptor_.open(at.protocol(), ec);
    // Lets a restarted server bind while old connections on the port are still in TIME_WAIT. Each
    // step runs only if the last succeeded, so ec keeps the first failure.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
      throw std::runtime_error(
          fmt::format("cannot listen on HTTP {}:{}: {}", address.address, address.port, ec.message()));
    // Asks the acceptor for the port, since a requested port 0 makes the system choose one.
    local_ = {address.address, acceptor_.local_endpoint().port()};
    Accept();
    Tick();
    // Started last: Accept and Tick have given io_ work, without which run() would return at once,
    // and the members that the handlers read are already set.
    thread_ = std::thread([this] { io_.run(); });
  }

  // stop() makes run() return without waiting for open streams or the timer; the join then ensures
  // that no handler runs while the members are destroyed.
  ~Server() {
    io_.stop();
    thread_.join();
  }

  Endpoint local() const { return local_; }

  void Publish(std::string state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
    ++version_;
  }

  std::vector<LiveControl> TakeControls() {
    std::lock_guard lock(mutex_);
    return std::exchange(controls_, {});
  }

  void ServeLog(std::string log) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
  }

  std::string Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  class Session;
  friend class Session;

  void Accept();
  void Tick();

  std::size_t sessions_ = 0;  // on the server's thread only; outlives the handlers io_ destroys
  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::steady_timer tick_;
  std::thread thread_;
  Endpoint local_;
  std::map<std::string, std::string> files_;
  std::string layout_;
  std::size_t inputs_;
  // Weak, so that the list keeps no session alive: a stream lives by its pending handlers, and
  // Tick removes the dead ones.
  std::vector<std::weak_ptr<Session>> streams_;

  std::mutex mutex_;  // the rig's side and the server's
  std::string state_;
  std::uint64_t version_ = 0;
  std::vector<LiveControl> controls_;
  std::string log_;
};

// One connection, answering one request. Between ticks only its own pending handlers hold it,
// through shared_from_this, so it is destroyed and its socket closed when the last of them ends
// without starting another.
class LiveView::Server::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server) : stream_(std::move(socket)), server_(server) { ++server_.sessions_; }
  ~Session() { --server_.sessions_; }

  void Start() {
    parser_.emplace();
    // A header over 8 KiB or a body over 1 KiB ends the read with an error. Control takes its
    // arguments from the request target, so no body is needed.
    parser_->header_limit(8 * 1024);
    parser_->body_limit(1024);
    stream_.expires_after(kRequestTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRequest(ec); });
  }

  // Sends one event, unless one is on its way (then the next tick sends the latest).
  void Stream(const std::string& state) {
    if (writing_) return;
    writing_ = true;
    // pending_ must stay unchanged until the write is done, which writing_ guards. A blank line
    // ends an event, so the state has to be a single line of text.
    pending_ = "data: " + state + "\n\n";
    asio::async_write(stream_, asio::buffer(pending_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) self->stream_.socket().close();
    });
  }
  bool open() const { return stream_.socket().is_open(); }

 private:
  void OnRequest(beast::error_code ec) {
    if (ec) return;  // closed, timed out or too large: the connection goes
    const http::request<http::string_body>& request = parser_->get();
    const std::string target(request.target());
    const std::size_t question = target.find('?');
    const std::string path = target.substr(0, question);
    const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
    if (request.method() == http::verb::get && path == "/events") return OpenStream();
    if (request.method() == http::verb::get) {
      if (path == "/layout") return Respond(http::status::ok, "application/json", server_.layout_);
      if (path == "/log") {
        std::string log = server_.Log();
        // With no log yet the request falls through to the assets, matches none and gets a 404.
        if (!log.empty()) return Respond(http::status::ok, "application/json", log);
      }
      for (const Asset& asset : kAssets) {
        if (path == asset.target) return Respond(http::status::ok, asset.type, server_.files_.at(asset.target));
      }
      return Respond(http::status::not_found, "text/plain", "not found\n");
    }
    if (request.method() == http::verb::post && path == "/control") return Control(query);
    Respond(http::status::method_not_allowed, "text/plain", "not allowed\n");
  }

  void Control(const std::string& query) {
    const auto pairs = Query(query);
    const auto refuse = [&](std::string_view why) {
      Respond(http::status::bad_request, "text/plain", std::string(why) + "\n");
    };
    if (!pairs || !pairs->contains("action")) return refuse("expected action=pause, resume, restart or set");
    const std::string& action = pairs->at("action");
    LiveControl control;
    if (action == "pause" && pairs->size() == 1) {
      control.kind = LiveControl::Kind::kPause;
    } else if (action == "resume" && pairs->size() == 1) {
      control.kind = LiveControl::Kind::kResume;
    } else if (action == "restart" && pairs->size() == 1) {
      control.kind = LiveControl::Kind::kRestart;
    } else if (action == "set" && pairs->size() == 3 && pairs->contains("input") && pairs->contains("value")) {
      control.kind = LiveControl::Kind::kSet;
      const std::string& input = pairs->at("input");
      const std::string& value = pairs->at("value");
      const auto [inputEnd, inputError] = std::from_chars(input.data(), input.data() + input.size(), control.input);
      // The whole text must be a number: "2x" stops from_chars early and is refused. With three
      // inputs, 0 to 2 pass and 3 does not; RunRig hands the index on without a check of its own.
      if (inputError != std::errc() || inputEnd != input.data() + input.size() || control.input >= server_.inputs_) {
        return refuse("input: not the index of a network-fed input");
      }
      const auto [valueEnd, valueError] = std::from_chars(value.data(), value.data() + value.size(), control.value);
      // from_chars also reads "inf" and "nan", hence the finiteness check.
      if (valueError != std::errc() || valueEnd != value.data() + value.size() || !std::isfinite(control.value)) {
        return refuse("value: not a finite number");
      }
    } else {
      return refuse("expected action=pause, resume, restart, or set&input=I&value=X");
    }
    {
      // This is the server's thread; the rig's thread takes the list later, at a hit or during a
      // pause. The 204 therefore says that the control is queued, not that it has been applied.
      std::lock_guard lock(server_.mutex_);
      server_.controls_.push_back(control);
    }
    Respond(http::status::no_content, "text/plain", "");
  }

  void Respond(http::status status, const char* type, const std::string& body) {
    // Shared with the write's handler, because the message must outlive this call until it has
    // been sent.
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-store");
    response->body() = body;
    response->keep_alive(false);
    response->prepare_payload();
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code, std::size_t) {
      self->stream_.socket().shutdown(tcp::socket::shutdown_send);
    });
  }

  void OpenStream() {
    // A stream stays open as long as the page does, so the deadline that Start set for the request
    // must not cut it.
    stream_.expires_never();
    // Written by hand and without a length, since the body has no known end. "retry" tells the
    // browser to wait a second before it reconnects.
    pending_ =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
        "retry: 1000\n\n";
    writing_ = true;
    asio::async_write(stream_, asio::buffer(pending_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return;
      // Joins the streams only now, so that no event can overtake the header or overwrite pending_
      // while it is being sent.
      self->server_.streams_.push_back(self);
      self->WatchClose();
    });
  }

  // A stream's reader sends nothing; a read ending is the browser going away.
  void WatchClose() {
    // Reads next to the writes on the same socket and throws away what arrives. Closing the socket
    // makes open() false, and Tick then drops the session.
    stream_.socket().async_read_some(asio::buffer(sink_),
                                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                       if (ec) {
                                         self->stream_.socket().close();
                                         return;
                                       }
                                       self->WatchClose();
                                     });
  }

  beast::tcp_stream stream_;
  Server& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string pending_;
  bool writing_ = false;
  char sink_[256];
};

void LiveView::Server::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor_.is_open()) return;
    // At the limit the socket goes out of scope unused, which closes the connection, and accepting
    // goes on.
    if (!ec && sessions_ < kMostSessions) std::make_shared<Session>(std::move(socket), *this)->Start();
    Accept();
  });
}

void LiveView::Server::Tick() {
  tick_.expires_after(std::chrono::milliseconds(1000 / kStreamRate));
  tick_.async_wait([this](beast::error_code ec) {
    if (ec) return;
    std::string state;
    std::uint64_t version = 0;
    {
      // Copies under the lock and sends after it, so that Publish does not wait for the streams.
      std::lock_guard lock(mutex_);
      state = state_;
      version = version_;
    }
    std::erase_if(streams_, [](const std::weak_ptr<Session>& s) {
      const auto session = s.lock();
      return !session || !session->open();
    });
    // Version 0 means that nothing was published yet. After that a tick sends the latest state
    // even if it is unchanged, and states published between two ticks are skipped.
    if (version != 0) {
      for (const std::weak_ptr<Session>& s : streams_) {
        if (auto session = s.lock()) session->Stream(state);
      }
    }
    Tick();
  });
}

LiveView::LiveView(const Endpoint& address, const std::filesystem::path& assets, std::string layout,
                   std::size_t networkInputs)
    : server_(std::make_unique<Server>(address, assets, std::move(layout), networkInputs)) {}
LiveView::~LiveView() = default;
Endpoint LiveView::local() const { return server_->local(); }
void LiveView::Publish(std::string state) { server_->Publish(std::move(state)); }
std::vector<LiveControl> LiveView::TakeControls() { return server_->TakeControls(); }
void LiveView::ServeLog(std::string log) { server_->ServeLog(std::move(log)); }

// Finds the page beside the installed program: /opt/sim/bin/plantsim leads to
// /opt/sim/share/plantsim/rig. If the link cannot be read or index.html is not there, the path
// fixed at build time is used.
std::filesystem::path LiveViewAssets() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path installed = self.parent_path().parent_path() / "share" / "plantsim" / "rig";
    if (std::filesystem::exists(installed / "index.html", ec)) return installed;
  }
  return PLANTSIM_RIG_ASSETS_SOURCE;
}

}  // namespace rig
