/*
 * Runs the listening side of the HTTP server: a pool of asio event loops, one acceptor on the
 * first loop, and a map of live connections for each loop. Listen copies the settings into a
 * shared ListenConfig, starts the loop threads once, opens the acceptor, and starts an accept
 * chain that hands sockets to the loops in turn; each new Connection is registered in its loop's
 * map and then started on that loop. A generation counter under accept_mu_ lets accept handlers
 * and timers from an earlier listen, or from before a stop, drop out. StopListening closes the
 * acceptor and every connection, then waits until all of them have unregistered before raising
 * listen_stop. Each loop also runs a periodic sweep that beats the health figure and checks
 * connection deadlines.
 */
#include "http/http_server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "figures/registry.h"
#include "http/connection.h"
#include "http/connection_host.h"
#include "http/main_thread_sync.h"
#include "http/io_runners.h"
#include "http/socket_readiness.h"

namespace vorn::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// How often each I/O thread looks for connections past their deadline; the
// limits are whole seconds, so a quarter second is precise enough.
constexpr std::chrono::milliseconds kSweepInterval{250};
// Out of file descriptors: accepting again at once would spin.
constexpr std::chrono::milliseconds kAcceptBackoff{100};
// The wait between attempts to reopen a listening socket that has failed.
constexpr std::chrono::seconds kRelistenRetry{1};

// A v4-mapped IPv6 peer is reported in its IPv4 form, so peers read the same on either socket
// family.
std::string AddressText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

// These errors concern one pending connection, not the listener, so the chain simply accepts
// again.
bool IsTransientAcceptError(const error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::interrupted || ec == asio::error::would_block ||
         ec == asio::error::try_again || ec == error_code(EPROTO, boost::system::system_category()) ||
         ec == error_code(EPERM, boost::system::system_category());
}

// Out of descriptors, buffers or memory: the accept is retried after kAcceptBackoff.
bool IsResourceAcceptError(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == error_code(ENFILE, boost::system::system_category()) ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

}  // namespace

class HttpServer::Impl final : public ConnectionHost {
 public:
  explicit Impl(HttpLimits limits);
  ~Impl() override;

  // The port, address, modules and events take effect at the next Listen, which copies them under
  // settings_mu_.
  void SetPort(std::uint16_t port) {
    std::lock_guard<std::mutex> lock(settings_mu_);
    port_ = port;
  }
  void SetAddress(std::string address) {
    std::lock_guard<std::mutex> lock(settings_mu_);
    address_ = std::move(address);
  }
  void AddModule(HttpModule* module) {
    std::lock_guard<std::mutex> lock(settings_mu_);
    modules_.push_back(module);
  }
  void SetEvents(ListenerEvents events) {
    std::lock_guard<std::mutex> lock(settings_mu_);
    events_ = std::move(events);
  }
  void SetMainThreadRunner(MainThreadSync::Runner runner) { sync_.SetRunner(std::move(runner)); }

  void Listen();
  void StopListening();
  [[nodiscard]] bool Listening() const { return listening_.load(); }
  [[nodiscard]] std::uint16_t BoundPort() const { return bound_port_.load(); }
  [[nodiscard]] std::uint16_t ConfiguredPort() const {
    std::lock_guard<std::mutex> lock(settings_mu_);
    return port_;
  }
  // The configured port if one was set, else the one the system bound, so a listener on port 0
  // still reports a real port.
  [[nodiscard]] std::string LocalPortText() const {
    const std::uint16_t port = ConfiguredPort();
    return std::to_string(port != 0 ? port : BoundPort());
  }

  // ConnectionHost.
  void Synchronize(const std::function<void()>& fn) override { sync_.Run(fn); }
  void Unregister(Connection& connection) override;

 private:
  // The listener itself as the sender of the listen events. Thread-safe.
  class ListenerSender final : public EventSender {
   public:
    explicit ListenerSender(Impl& impl) : impl_(impl) {}
    [[nodiscard]] std::string PeerAddr() const override { return {}; }
    [[nodiscard]] std::string PeerPort() const override { return {}; }
    [[nodiscard]] std::string LocalPort() const override { return impl_.LocalPortText(); }
    // Counts the open connections of every server in the process, not only this listener's open_.
    [[nodiscard]] int OpenCount() const override { return ProcessOpenCount().load(std::memory_order_relaxed); }
    void Synchronize(const std::function<void()>& fn) override { impl_.Synchronize(fn); }

   private:
    Impl& impl_;
  };

  // One event loop and the connections it serves. Run by its own thread,
  // and by lent ones while that thread is held in a handler (IoRunners), so
  // its handlers may run on several threads, one connection's at a time.
  struct IoSlot {
    asio::io_context ctx;
    // Keeps run() from returning while the loop has no work, as before any connection arrives; the
    // destructor resets it.
    asio::executor_work_guard<asio::io_context::executor_type> guard{ctx.get_executor()};
    asio::steady_timer sweep{ctx};
    // Gone before the loop, with any waiter still holding a connection.
    std::unique_ptr<SocketReadiness> readiness = SocketReadiness::Make(ctx);
    // Its place among the loops whose beat tells that the server answers.
    std::size_t beat = figures::Health::kMaxLoops;
    std::mutex mu;
    // The map owns its connections; removing an entry in Unregister may drop the last reference.
    std::unordered_map<Connection*, std::shared_ptr<Connection>> connections;  // Guarded by mu
  };

  void StartThreads();
  bool OpenAcceptor(const tcp::endpoint& endpoint, std::string* kind, std::string* message);
  void AcceptNext();
  void OnAccept(std::uint64_t generation, std::size_t slot, const error_code& ec, tcp::socket socket);
  void OnAcceptError(std::uint64_t generation, const error_code& ec);
  void Relisten(std::uint64_t generation);
  void ArmSweep(IoSlot& slot);
  // True on a loop thread, lent ones included. StopListening throws there, because it blocks until
  // connections served by these loops have unregistered.
  [[nodiscard]] bool OnOwnThread() const { return runners_ && runners_->OnRunnerThread(); }

  const HttpLimits limits_;
  MainThreadSync sync_;
  std::vector<std::unique_ptr<IoSlot>> slots_;
  std::unique_ptr<IoRunners> runners_;  // made with the slots, started by the first Listen
  ListenerSender sender_{*this};

  mutable std::mutex settings_mu_;
  std::uint16_t port_ = 0;              // Guarded by settings_mu_
  std::string address_ = "0.0.0.0";     // Guarded by settings_mu_
  std::vector<HttpModule*> modules_;    // Guarded by settings_mu_
  ListenerEvents events_;               // Guarded by settings_mu_

  std::mutex life_mu_;  // one Listen or StopListening at a time
  bool threads_started_ = false;  // Guarded by life_mu_

  std::atomic<bool> listening_{false};   // written under accept_mu_
  std::atomic<std::uint16_t> bound_port_{0};
  // Counted per listener and compared with max_connections at accept time; the process-wide count
  // is kept separately.
  std::atomic<int> open_{0};             // connections of this listener not yet unregistered

  std::mutex accept_mu_;
  std::shared_ptr<const ListenConfig> config_;   // Guarded by accept_mu_
  tcp::endpoint endpoint_;                        // Guarded by accept_mu_; what Relisten binds
  std::optional<tcp::acceptor> acceptor_;         // Guarded by accept_mu_
  std::optional<asio::steady_timer> accept_timer_;  // Guarded by accept_mu_
  std::uint64_t generation_ = 0;                  // Guarded by accept_mu_; stale accepts are dropped
  bool stopping_ = false;                         // Guarded by accept_mu_
  std::size_t next_slot_ = 0;                     // Guarded by accept_mu_
};

HttpServer::Impl::Impl(HttpLimits limits) : limits_(limits) {
  // An io_threads of 0 still gives one loop.
  const unsigned io_threads = limits_.io_threads == 0 ? 1 : limits_.io_threads;
  std::vector<asio::io_context*> loops;
  for (unsigned i = 0; i < io_threads; ++i) {
    slots_.push_back(std::make_unique<IoSlot>());
    loops.push_back(&slots_.back()->ctx);
  }
  IoRunners::Options options;
  options.stall_limit = limits_.stall_limit;
  options.max_lent = limits_.lent_threads;
  // The callback posts to the loop, so Lent runs on that loop's own thread rather than on the
  // caller's.
  options.lent = [this](std::size_t loop) {
    IoSlot& slot = *slots_[loop];
    if (slot.readiness) asio::post(slot.ctx, [&slot] { slot.readiness->Lent(); });
  };
  runners_ = std::make_unique<IoRunners>(std::move(loops), options);
  // The timer for accept backoff and relisten lives on loop 0, like the acceptor.
  accept_timer_.emplace(slots_[0]->ctx);
}

HttpServer::Impl::~Impl() {
  try {
    // StopListening may throw when called on a loop thread; the destructor swallows that and tears
    // down regardless.
    StopListening();
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> lock(accept_mu_);
    acceptor_.reset();
    accept_timer_.reset();
  }
  // Releasing the work guards and stopping each context lets the loops' runners return before the
  // runners are stopped.
  for (auto& slot : slots_) {
    slot->guard.reset();
    slot->ctx.stop();
  }
  runners_->Stop();
  // Each loop is removed from the health figures it was added to in StartThreads.
  for (auto& slot : slots_) figures::Registry::Global().health.RemoveLoop(slot->beat);
}

void HttpServer::Impl::StartThreads() {
  // Threads start once per server; a later Listen after a stop reuses them. threads_started_ is
  // read under life_mu_.
  if (threads_started_) return;
  threads_started_ = true;
  for (auto& slot_ptr : slots_) {
    IoSlot& slot = *slot_ptr;
    slot.beat = figures::Registry::Global().health.AddLoop();
    // The first sweep is armed from inside its own loop, so the timer is only ever touched on that
    // loop.
    asio::post(slot.ctx, [this, &slot] { ArmSweep(slot); });
  }
  runners_->Start();
}

void HttpServer::Impl::ArmSweep(IoSlot& slot) {
  slot.sweep.expires_after(kSweepInterval);
  slot.sweep.async_wait([this, &slot](const error_code& ec) {
    // A cancelled wait, such as when the loop is torn down, ends the chain without rearming.
    if (ec) return;
    figures::Registry::Global().health.Beat(slot.beat);
    const auto now = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> lock(slot.mu);
      // CheckDeadline runs with slot.mu held, so it must not call Unregister synchronously,
      // because Unregister takes the same mutex.
      for (auto& entry : slot.connections) entry.second->CheckDeadline(now);
    }
    ArmSweep(slot);
  });
}

bool HttpServer::Impl::OpenAcceptor(const tcp::endpoint& endpoint, std::string* kind, std::string* message) {
  acceptor_.emplace(slots_[0]->ctx);
  error_code ec;
  *kind = "ESocketError";
  acceptor_->open(endpoint.protocol(), ec);
  // reuse_address lets a restarted server bind while old connections to the port still linger.
  if (!ec) acceptor_->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) {
    acceptor_->bind(endpoint, ec);
    if (ec) *kind = "EBindError";
  }
  if (!ec) {
    acceptor_->listen(asio::socket_base::max_listen_connections, ec);
    if (ec == asio::error::address_in_use) *kind = "EBindError";
  }
  if (ec) {
    *message = ec.message();
    // Reset on failure, so acceptor_ holds a value only while a socket is open.
    acceptor_.reset();
    return false;
  }
  return true;
}

void HttpServer::Impl::Listen() {
  std::lock_guard<std::mutex> life(life_mu_);
  // A second Listen while already listening does nothing.
  if (listening_.load()) return;
  // Each Listen makes a fresh config; connections keep the one they were accepted under, even if
  // the settings change later.
  auto config = std::make_shared<ListenConfig>();
  std::uint16_t port;
  std::string address;
  {
    std::lock_guard<std::mutex> lock(settings_mu_);
    config->limits = limits_;
    config->modules = modules_;
    config->events = events_;
    port = port_;
    address = address_;
  }
  // Threads start before the acceptor opens, so the accept chain has running loops to hand work
  // to.
  StartThreads();

  std::string kind = "ESocketError";
  std::string message;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(accept_mu_);
    error_code ec;
    // An address text that does not parse fails before any socket is opened, with the kind
    // ESocketError.
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) {
      message = ec.message();
    } else {
      ok = OpenAcceptor(tcp::endpoint(ip, port), &kind, &message);
    }
    if (ok) {
      error_code ignored;
      // With port 0 the system picks a port P. endpoint_ records P, so a later Relisten binds P
      // again rather than a new port.
      bound_port_ = acceptor_->local_endpoint(ignored).port();
      endpoint_ = tcp::endpoint(ip, bound_port_.load());
      config->local_port = std::to_string(port != 0 ? port : bound_port_.load());
      config_ = config;
      // A new generation: accept callbacks and timers from an earlier listen no longer match and
      // drop out.
      ++generation_;
      stopping_ = false;
      listening_ = true;
    }
  }
  if (!ok) {
    // Events are raised with accept_mu_ released.
    Raise(config->events.listen_error, static_cast<EventSender&>(sender_), std::string_view(kind),
          std::string_view(message));
    return;
  }
  Raise(config->events.listen_start, static_cast<EventSender&>(sender_));
  std::lock_guard<std::mutex> lock(accept_mu_);
  // Accepting starts only after listen_start has been raised, and only while the acceptor is still
  // open and no stop is under way.
  if (listening_.load() && !stopping_ && acceptor_) AcceptNext();
}

// Requires accept_mu_.
void HttpServer::Impl::AcceptNext() {
  // Round robin over the loops: with 2 loops, new connections go to 0, 1, 0, 1 and so on.
  const std::size_t index = next_slot_;
  next_slot_ = (next_slot_ + 1) % slots_.size();
  // The accepted socket belongs to the chosen loop's context, so its I/O runs on that loop.
  acceptor_->async_accept(slots_[index]->ctx,
                          [this, generation = generation_, index](const error_code& ec, tcp::socket socket) {
                            OnAccept(generation, index, ec, std::move(socket));
                          });
}

void HttpServer::Impl::OnAccept(std::uint64_t generation, std::size_t index, const error_code& ec,
                                tcp::socket socket) {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard<std::mutex> lock(accept_mu_);
    error_code ignored;
    // A stale generation or a stop: the socket is closed without events, and the chain ends here.
    if (generation != generation_ || stopping_ || !listening_.load()) {
      socket.close(ignored);
      return;
    }
    if (ec) {
      OnAcceptError(generation, ec);
      return;
    }
    const tcp::endpoint peer = socket.remote_endpoint(ignored);
    // A failed peer lookup means the client has already gone.
    if (ignored || open_.load() >= static_cast<long long>(config_->limits.max_connections)) {
      // Gone already, or one too many: refused at once, without events.
      socket.close(ignored);
      // The chain goes on after a refusal.
      AcceptNext();
      return;
    }
    // No-delay keeps small replies from being held back by Nagle's algorithm.
    socket.set_option(tcp::no_delay(true), ignored);
    socket.non_blocking(true, ignored);
    connection = std::make_shared<Connection>(*this, config_, index, slots_[index]->readiness.get(), std::move(socket),
                                              AddressText(peer.address()), std::to_string(peer.port()));
    {
      std::lock_guard<std::mutex> slot_lock(slots_[index]->mu);
      // The connection is registered before Start, so StopListening and the sweep can see it from
      // the beginning; open_ counts it until Unregister.
      slots_[index]->connections.emplace(connection.get(), connection);
    }
    open_.fetch_add(1);
    // The next accept is queued while accept_mu_ is still held, so at most one accept is pending
    // at a time.
    AcceptNext();
  }
  // Start is posted outside accept_mu_ to the connection's own loop, which may differ from the
  // loop this handler runs on.
  asio::post(slots_[index]->ctx, [connection] { connection->Start(); });
}

// Requires accept_mu_.
void HttpServer::Impl::OnAcceptError(std::uint64_t generation, const error_code& ec) {
  // The acceptor was closed, so the chain ends quietly.
  if (ec == asio::error::operation_aborted) return;
  if (IsTransientAcceptError(ec)) {
    AcceptNext();
    return;
  }
  if (IsResourceAcceptError(ec)) {
    // The retry carries the generation, so a stop or a new Listen in the meantime makes it drop
    // out.
    accept_timer_->expires_after(kAcceptBackoff);
    accept_timer_->async_wait([this, generation](const error_code& timer_ec) {
      if (timer_ec) return;
      std::lock_guard<std::mutex> lock(accept_mu_);
      if (generation == generation_ && !stopping_ && listening_.load() && acceptor_) AcceptNext();
    });
    return;
  }
  // Any other error is taken as a failure of the listening socket itself.
  Relisten(generation);
}

// The listening socket itself failed: listen again at once on the same
// address and port, and keep trying while that fails. Requires accept_mu_.
void HttpServer::Impl::Relisten(std::uint64_t generation) {
  std::string kind;
  std::string message;
  // OpenAcceptor replaces acceptor_ in place; the failure kind and message are not raised as
  // events here.
  if (OpenAcceptor(endpoint_, &kind, &message)) {
    AcceptNext();
    return;
  }
  accept_timer_->expires_after(kRelistenRetry);
  // Tried again every second until it binds, the listener stops, or a new generation begins.
  accept_timer_->async_wait([this, generation](const error_code& timer_ec) {
    if (timer_ec) return;
    std::lock_guard<std::mutex> lock(accept_mu_);
    if (generation == generation_ && !stopping_ && listening_.load()) Relisten(generation);
  });
}

void HttpServer::Impl::StopListening() {
  if (OnOwnThread()) throw std::logic_error("StopListening must not be called on a listener thread");
  std::lock_guard<std::mutex> life(life_mu_);
  std::shared_ptr<const ListenConfig> config;
  {
    std::lock_guard<std::mutex> lock(accept_mu_);
    // If not listening, there is nothing to stop and no event is raised.
    if (!listening_.load()) return;
    stopping_ = true;
    // Bumping the generation before closing makes the aborted accept and any pending timer drop
    // out.
    ++generation_;
    error_code ignored;
    if (acceptor_) acceptor_->close(ignored);
    accept_timer_->cancel();
    config = config_;
  }
  // Connections are copied out under each slot lock and closed after it is released, so Close runs
  // without slot.mu held, and Unregister needs that mutex.
  std::vector<std::shared_ptr<Connection>> connections;
  for (auto& slot : slots_) {
    std::lock_guard<std::mutex> lock(slot->mu);
    for (auto& entry : slot->connections) connections.push_back(entry.second);
  }
  for (auto& connection : connections) connection->Close();
  connections.clear();
  // Connections raise their closing events and finish their handlers; a
  // main thread waiting here runs what they hand to Synchronize.
  sync_.WaitServing([this] { return open_.load() == 0; });
  {
    std::lock_guard<std::mutex> lock(accept_mu_);
    listening_ = false;
    // Only now can a new Listen proceed; life_mu_ kept it out until here.
    stopping_ = false;
  }
  // listen_stop is raised with the config of the listen that has just ended.
  Raise(config->events.listen_stop, static_cast<EventSender&>(sender_));
}

void HttpServer::Impl::Unregister(Connection& connection) {
  IoSlot& slot = *slots_[connection.slot()];
  std::shared_ptr<Connection> last_reference;  // released outside the lock
  {
    std::lock_guard<std::mutex> lock(slot.mu);
    auto it = slot.connections.find(&connection);
    if (it != slot.connections.end()) {
      last_reference = std::move(it->second);
      slot.connections.erase(it);
    }
  }
  open_.fetch_sub(1);
  // Wakes StopListening's WaitServing, so it checks open_ again.
  sync_.Wake();
}

HttpServer::HttpServer(HttpLimits limits) : impl_(std::make_unique<Impl>(limits)) {}
HttpServer::~HttpServer() = default;

void HttpServer::SetPort(std::uint16_t port) { impl_->SetPort(port); }
void HttpServer::SetAddress(std::string address) { impl_->SetAddress(std::move(address)); }
void HttpServer::AddModule(HttpModule* module) { impl_->AddModule(module); }
void HttpServer::SetEvents(ListenerEvents events) { impl_->SetEvents(std::move(events)); }
void HttpServer::SetMainThreadRunner(std::function<void(const std::function<void()>&)> runner) {
  impl_->SetMainThreadRunner(std::move(runner));
}
void HttpServer::Listen() { impl_->Listen(); }
void HttpServer::StopListening() { impl_->StopListening(); }
bool HttpServer::Listening() const { return impl_->Listening(); }
std::uint16_t HttpServer::BoundPort() const { return impl_->BoundPort(); }
std::uint16_t HttpServer::ConfiguredPort() const { return impl_->ConfiguredPort(); }
// A process-wide count across all servers, not this instance's open_.
int HttpServer::OpenCount() { return ProcessOpenCount().load(std::memory_order_relaxed); }

}  // namespace vorn::http
