#ifndef VORN_HTTP_HTTP_SERVER_H_
#define VORN_HTTP_HTTP_SERVER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/deferred_reply.h"
#include "http/http_headers.h"

namespace vorn::http {

// Limits of the listener. Every limit is a setting; the defaults are what the
// program runs with.
struct HttpLimits {
  std::size_t max_header_bytes = 64 * 1024;
  std::size_t max_body_bytes = 256 * 1024 * 1024;
  // Timeouts; 0 switches one off. A connection past one is closed.
  std::chrono::seconds header_timeout{30};   // request line + headers (also a new connection's first byte)
  std::chrono::seconds body_timeout{300};    // whole body once headers arrived; also writing a reply
  std::chrono::seconds idle_timeout{300};    // keep-alive wait for the next request
  std::size_t max_connections = 50000;       // beyond: new connections are refused
  // Event loops, each with a thread of its own. A request is handled on the
  // thread that read it; a module handler may block (on the database).
  unsigned io_threads = 2;
  // When every thread of a loop has been held in a handler or an event this
  // long, waiting (on the database, a lock, a disk), another thread is lent
  // to the loop, so that its other connections are not held up longer than
  // that. Threads that work on the processor, or are only preempted by
  // others, get one only after IoRunners' busy limit, and few: more threads
  // would not make the processors faster.
  std::chrono::microseconds stall_limit{1000};
  // Most threads lent at once: about the number of handlers that may block
  // at the same time. Past it, a loop whose threads are all held waits.
  unsigned lent_threads = 256;
};

// Who raised an event: the listener itself for listen events, a client
// connection for the others. Thread-safe.
class EventSender {
 public:
  virtual ~EventSender() = default;
  [[nodiscard]] virtual std::string PeerAddr() const = 0;   // "" for the listener
  [[nodiscard]] virtual std::string PeerPort() const = 0;   // decimal, "" for the listener
  // Decimal: the configured port, or the port really bound when 0 was configured.
  [[nodiscard]] virtual std::string LocalPort() const = 0;
  // Process-wide number of open client connections.
  [[nodiscard]] virtual int OpenCount() const = 0;
  // Runs `fn` on the watcher's main thread and waits until it has run (see
  // HttpServer::SetMainThreadRunner), passing on what it throws; runs it at
  // once when no runner is set or when called on the main thread.
  virtual void Synchronize(const std::function<void()>& fn) = 0;
};

// One HTTP request as the module sees it. Owned by its connection; used by
// one thread at a time.
struct HttpRequest {
  std::string method;
  std::string uri;        // as sent, e.g. "/biolife?ID=NEW"
  std::string file_name;  // the part of `uri` before the first '?', exactly as sent
  std::string query;      // the part after the first '?', or ""
  HttpHeaders headers;    // as received
  std::string body;       // complete once the module's RequestComplete runs
  std::optional<std::uint64_t> declared_length;  // Content-Length, when sent
  std::uint64_t received_length = 0;             // body bytes received so far

  // Value of the first header of that name, ASCII case ignored; "" when absent.
  [[nodiscard]] std::string Header(std::string_view name) const;
  // The same without a copy; valid until the request changes.
  [[nodiscard]] std::string_view HeaderView(std::string_view name) const;
  // Value of the first query parameter of exactly that name (case counts,
  // no percent-decoding); "" when absent.
  [[nodiscard]] std::string QueryParam(std::string_view name) const;
  // Empty again for the connection's next request, keeping the memory the
  // last one needed, so that a keep-alive request allocates little.
  void Clear();
};

// The reply the module builds. Sent with exactly this status line,
// Content-Length = body size, one Set-Cookie line per cookie.
struct HttpResponse {
  int status = 200;
  std::string status_text = "OK";
  std::vector<std::pair<std::string, std::string>> cookies;  // name, value
  std::string body;

  // Back to 200 "OK" with no cookies and no body, keeping the memory.
  void Clear();
};

// Per-connection object handed to modules and events. Thread-safe for the
// EventSender part; `module_state` is touched only by the thread that
// handles the connection's current request.
class HttpConnection : public EventSender {
 public:
  // Slot where a module keeps per-connection state (the bound session). It
  // is destroyed with the connection, after ConnectionClosed.
  struct ModuleState {
    virtual ~ModuleState() = default;
  };
  std::unique_ptr<ModuleState> module_state;

  // Puts off the reply to the request being handled (see DeferredReply).
  // Only from RequestComplete or a step a deferred reply hands back, on the
  // thread running it, and one at a time: nullptr otherwise, and from a
  // connection that cannot put replies off.
  [[nodiscard]] virtual std::unique_ptr<DeferredReply> DeferReply() { return nullptr; }
};

// A request handler that claims requests by their path. Implementations must
// be thread-safe: different connections are handled at the same time.
class HttpModule {
 public:
  virtual ~HttpModule() = default;
  // Request line and headers have arrived; true claims the request.
  // A request that no module claims gets no reply: the connection is closed.
  [[nodiscard]] virtual bool Accepts(const HttpRequest& request) = 0;
  // First data event of a claimed request, before the body is complete.
  virtual void RequestStarted(HttpConnection& conn, const HttpRequest& request,
                              HttpResponse& response) = 0;
  // The whole body has arrived. Runs on the thread that read the request;
  // may block (the listener lends the loop another thread meanwhile), or
  // put the reply off (HttpConnection::DeferReply) while it waits on others.
  virtual void RequestComplete(HttpConnection& conn, HttpRequest& request,
                               HttpResponse& response) = 0;
  // The reply to the last request has been sent completely.
  virtual void ReplySent(HttpConnection& conn) = 0;
  // The connection is gone (also while a request was in progress).
  virtual void ConnectionClosed(HttpConnection& conn) = 0;
};

// The state of the last request read on a connection, for the request-loss line.
struct LastRequestInfo {
  bool any = false;  // false when no request line was read
  std::string peer_addr, method, uri, host, referer, user_agent;
  std::optional<std::uint64_t> declared_length;
  std::uint64_t received_length = 0;
};

// Listener events, raised in this order for a connection: client_connect,
// connecting, [requests], disconnecting, disconnect, client_disconnect.
// Connection events fire on any thread of the event loops; listen_start and
// listen_error on the thread calling Listen, listen_stop on the thread calling
// StopListening. An empty function is not raised; an exception thrown by one
// is dropped. A connection refused for being one too many raises none.
// Listen and StopListening must not be called from an event.
struct ListenerEvents {
  std::function<void(EventSender&)> listen_start;
  std::function<void(EventSender&)> listen_stop;
  std::function<void(EventSender&, std::string_view kind, std::string_view message)> listen_error;
  std::function<void(EventSender&)> client_connect;  // open count includes it
  std::function<void(EventSender&)> connecting;      // peer known
  std::function<void(EventSender&)> disconnecting;   // open count still includes it
  std::function<void(EventSender&, const LastRequestInfo&)> disconnect;
  std::function<void(EventSender&)> client_disconnect;  // open count no longer includes it
};

// The HTTP/1.1 listener. Thread-safe.
class HttpServer {
 public:
  explicit HttpServer(HttpLimits limits = {});
  ~HttpServer();  // stops listening and joins every thread
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Settings; take effect at the next Listen().
  void SetPort(std::uint16_t port);          // 0 picks an ephemeral port
  void SetAddress(std::string address);      // default "0.0.0.0"
  void AddModule(HttpModule* module);        // not owned; outlives the server
  void SetEvents(ListenerEvents events);
  // How EventSender::Synchronize reaches the watcher's main thread: `runner`
  // must run the function on that thread and return when it has run (or
  // return without running it when that thread is shutting down: the caller
  // then goes on without it). Call this on the main thread: it becomes the
  // thread on which Synchronize runs functions at once.
  void SetMainThreadRunner(std::function<void(const std::function<void()>&)> runner);

  // Opens the listening socket; raises listen_start, or listen_error (no retry).
  // Does nothing while listening. A listening socket that fails later is
  // opened again at once, silently, and retried every second while that fails.
  void Listen();
  // Stops listening and closes every client connection; returns once all are
  // closed, every handler has returned and listen_stop has been raised. Does
  // nothing when not listening. Called on the main thread, it runs the
  // functions that connections hand to Synchronize meanwhile, so closing
  // events that wait for the main thread cannot wait for it forever. Throws
  // std::logic_error on a listener thread (it would wait for itself).
  void StopListening();
  [[nodiscard]] bool Listening() const;
  [[nodiscard]] std::uint16_t BoundPort() const;  // the real port after Listen()
  [[nodiscard]] std::uint16_t ConfiguredPort() const;

  // Process-wide number of open client connections.
  [[nodiscard]] static int OpenCount();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::http

#endif  // VORN_HTTP_HTTP_SERVER_H_
