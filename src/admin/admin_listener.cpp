/*
 * Serves the admin HTTP port from one io_context, run on a thread owned by Impl. The acceptor
 * gives each connection its own strand and refuses connections past the limit by closing them.
 * Every Session holds a shared_ptr to Shared, which carries the routes, the limits, the refusal
 * log and the open-connection count. A Session reads one head-only request, splits its target into
 * path and query, and either refuses it (400, 405, 404) or calls the route's handler, turning a
 * thrown std::exception into 500. After each answer it reads again with the idle timeout or
 * half-closes. A Session lives only as long as its pending handlers hold shared_from_this().
 */
#include "admin/admin_listener.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace vorn::admin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A broken admin connection is the operator's own business: it is closed
// and not logged.
void fail(beast::error_code, const char*) {}

// Refusals are logged at most once per `every` and kind, so that a scanner
// cannot fill the log.
class RefusalLog {
 public:
  RefusalLog(AdminListener::LogFn log, std::chrono::seconds every) : log_(std::move(log)), every_(every) {}

  // Each status maps to a slot: 400 to 0, 404 to 1, anything else to 2. Example with every=60s: a
  // 404 at t logs; another 404 at t+30 is dropped; the next one logs only at t+60 or later.
  void Note(int status, std::string_view method, std::string_view path, const std::string& peer) {
    if (!log_) return;
    const std::size_t kind = status == 400 ? 0 : status == 404 ? 1 : 2;
    const auto now = std::chrono::steady_clock::now();
    {
      // Only the timestamp check and update are locked, so two sessions cannot both log the same
      // kind. The line is built outside the lock.
      std::lock_guard<std::mutex> lock(mu_);
      if (last_[kind] && now - *last_[kind] < every_) return;
      last_[kind] = now;
    }
    // Only the path, cut short: a query string may carry anything.
    std::string line = "ADMIN " + std::to_string(status) + " " + std::string(method.substr(0, 16)) + " " +
                       std::string(path.substr(0, 100)) + " from " + peer;
    // Control bytes, such as CR and LF in a client's method or path, become '?'. This keeps each
    // refusal on a single log line.
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    log_(line);
  }

 private:
  const AdminListener::LogFn log_;
  const std::chrono::seconds every_;
  std::mutex mu_;
  // An empty slot means that kind was never logged, so the first refusal of each kind is always
  // logged.
  std::array<std::optional<std::chrono::steady_clock::time_point>, 3> last_;  // Guarded by mu_
};

// What the listener and its connections share; outlives both.
struct Shared {
  Shared(AdminRoutes r, AdminListener::LogFn log, AdminLimits l)
      : routes(std::move(r)), limits(l), refusals(std::move(log), l.log_every) {}
  const AdminRoutes routes;
  const AdminLimits limits;
  RefusalLog refusals;
  // Counts live Sessions. Accept increments it before creating a Session, and the Session
  // destructor decrements it.
  std::atomic<std::size_t> open{0};
};

// One admin connection: reads a request, answers it, and so on while the
// client keeps the connection. Lives in its handlers.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The peer address is read once, here; it is "?" when the endpoint cannot be read.
  Session(tcp::socket socket, std::shared_ptr<Shared> shared) : stream_(std::move(socket)), shared_(std::move(shared)) {
    beast::error_code ec;
    const tcp::endpoint remote = stream_.socket().remote_endpoint(ec);
    peer_ = ec ? std::string("?") : remote.address().to_string();
  }
  // The connection slot is released only when the last handler holding the session lets it go.
  ~Session() { shared_->open.fetch_sub(1); }

  void Run() { Read(true); }

 private:
  void Read(bool first) {
    // A fresh parser is needed for every request. Body limit 0 turns any request body into a read
    // error, and so into a 400. The first request gets read_timeout; later ones get idle_timeout.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.max_header_bytes));
    parser_->body_limit(0);
    stream_.expires_after(first ? shared_->limits.read_timeout : shared_->limits.idle_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    // End of stream, a cancelled operation or a timeout closes quietly, without an answer.
    if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted || ec == beast::error::timeout) {
      return fail(ec, "read");
    }
    // Any other read error, such as headers past the limit or a body, gets 400 and closes. Method
    // and path are unknown here, hence "?".
    if (ec) {
      shared_->refusals.Note(400, "?", "?", peer_);
      return Answer(Refusal(400, "Bad Request"), false, false);
    }
    const auto& req = parser_->get();
    const std::string target(req.target());
    // With no '?', q is npos, so the whole target is the path and the query is empty. For example,
    // "/metrics?x=1" gives "/metrics" and "x=1".
    const std::size_t q = target.find('?');
    AdminRequest request;
    request.path = target.substr(0, q);
    request.query = q == std::string::npos ? std::string() : target.substr(q + 1);
    const bool head = req.method() == http::verb::head;
    // A 405 always closes the connection, whatever the client asked for. A 404 below keeps it if
    // the client asked.
    if (req.method() != http::verb::get && !head) {
      shared_->refusals.Note(405, req.method_string(), request.path, peer_);
      AdminReply reply = Refusal(405, "Method Not Allowed");
      reply.headers.emplace_back("Allow", "GET, HEAD");
      return Answer(std::move(reply), false, false);
    }
    const AdminHandler* handler = shared_->routes.Find(request.path);
    if (handler == nullptr) {
      shared_->refusals.Note(404, req.method_string(), request.path, peer_);
      return Answer(Refusal(404, "Not Found"), req.keep_alive(), head);
    }
    AdminReply reply;
    try {
      reply = (*handler)(request);
    } catch (const std::exception&) {
      reply = Refusal(500, "Internal Server Error");
    }
    Answer(std::move(reply), req.keep_alive(), head);
  }

  static AdminReply Refusal(int status, const char* text) {
    AdminReply reply;
    reply.status = status;
    reply.body = std::string(text) + "\n";
    return reply;
  }

  // The fixed headers are set first, so a route's own headers replace them. prepare_payload sets
  // Content-Length from the full body before a HEAD answer drops the body.
  void Answer(AdminReply reply, bool keep_alive, bool head) {
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(11);
    res->result(static_cast<unsigned>(reply.status));
    res->set(http::field::content_type, reply.content_type);
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : reply.headers) res->set(name, value);
    res->keep_alive(keep_alive);
    res->body() = std::move(reply.body);
    res->prepare_payload();
    if (head) res->body().clear();  // the length stays that of the body
    stream_.expires_after(shared_->limits.write_timeout);
    // Capturing res keeps the message alive until async_write completes.
    http::async_write(stream_, *res, [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
      if (ec) return fail(ec, "write");
      // Without keep-alive, only the send side is shut. The session ends once this handler
      // releases self.
      if (!keep_alive) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->Read(false);
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::shared_ptr<Shared> shared_;
  std::string peer_;
};

}  // namespace

class AdminListener::Impl {
 public:
  Impl(AdminRoutes routes, LogFn log, AdminLimits limits)
      : shared_(std::make_shared<Shared>(std::move(routes), std::move(log), limits)) {}

  // A second Start while running returns true without rebinding. The address must be a literal IP,
  // and no name lookup is done. On any bind failure the acceptor is reset, so a later Start can
  // try again.
  bool Start(const std::string& address, std::uint16_t port, std::string* error) {
    if (thread_.joinable()) return true;
    beast::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) {
      *error = "not an IP address: " + address;
      return false;
    }
    acceptor_.emplace(ioc_);
    const tcp::endpoint endpoint(ip, port);
    acceptor_->open(endpoint.protocol(), ec);
    if (!ec) acceptor_->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_->bind(endpoint, ec);
    if (!ec) acceptor_->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      *error = ec.message();
      acceptor_.reset();
      return false;
    }
    // With port 0, this is the port the system actually chose.
    bound_port_ = acceptor_->local_endpoint(ec).port();
    // restart lets run() work again after an earlier Stop.
    ioc_.restart();
    Accept();
    thread_ = std::thread([this] { ioc_.run(); });
    return true;
  }

  void Stop() {
    if (!thread_.joinable()) return;
    // The loop stops where it is; connections still open are closed when
    // the listener is destroyed, with the loop that holds them.
    ioc_.stop();
    // The acceptor is reset only after the loop thread has ended, so no handler can touch it at
    // the same time.
    thread_.join();
    acceptor_.reset();
  }

  [[nodiscard]] std::uint16_t BoundPort() const { return bound_port_; }

 private:
  void Accept() {
    acceptor_->async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
      // An aborted accept means the loop or acceptor is shutting down, so accepting is not
      // re-armed. Every other outcome re-arms below.
      if (ec == asio::error::operation_aborted) return fail(ec, "accept");
      if (!ec) {
        if (shared_->open.load() >= shared_->limits.max_connections) {
          beast::error_code ignored;
          socket.close(ignored);
        } else {
          shared_->open.fetch_add(1);
          std::make_shared<Session>(std::move(socket), shared_)->Run();
        }
      }
      Accept();
    });
  }

  std::shared_ptr<Shared> shared_;
  asio::io_context ioc_{1};
  std::optional<tcp::acceptor> acceptor_;
  std::atomic<std::uint16_t> bound_port_{0};
  std::thread thread_;
};

AdminListener::AdminListener(AdminRoutes routes, LogFn log, AdminLimits limits)
    : impl_(std::make_unique<Impl>(std::move(routes), std::move(log), limits)) {}

// Stopping joins the loop thread before Impl's members are destroyed.
AdminListener::~AdminListener() { Stop(); }

bool AdminListener::Start(const std::string& address, std::uint16_t port, std::string* error) {
  return impl_->Start(address, port, error);
}

void AdminListener::Stop() { impl_->Stop(); }

std::uint16_t AdminListener::BoundPort() const { return impl_->BoundPort(); }

}  // namespace vorn::admin
