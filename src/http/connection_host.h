#ifndef VORN_HTTP_CONNECTION_HOST_H_
#define VORN_HTTP_CONNECTION_HOST_H_

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "http/http_server.h"
#include "http/io_runners.h"

namespace vorn::http {

class Connection;

// What one Listen() ... StopListening() period works with; fixed for its
// whole length, so connections read it without locks.
struct ListenConfig {
  HttpLimits limits;
  std::vector<HttpModule*> modules;
  ListenerEvents events;
  std::string local_port;  // decimal
};

// The listener as its connections see it. Thread-safe.
class ConnectionHost {
 public:
  virtual ~ConnectionHost() = default;
  // EventSender::Synchronize.
  virtual void Synchronize(const std::function<void()>& fn) = 0;
  // The connection has raised its last event; the listener forgets it.
  virtual void Unregister(Connection& connection) = 0;
};

// Process-wide number of open client connections, over every listener.
std::atomic<int>& ProcessOpenCount();

// Calls an event if it is set. The watcher may block (it may wait for its
// main thread), so the call counts as one that may block. An exception from
// a watcher must not take an I/O thread down with it, so it is dropped here.
template <typename Fn, typename... Args>
void Raise(const Fn& event, Args&&... args) {
  if (!event) return;
  IoRunners::MayBlock may_block;
  try {
    event(std::forward<Args>(args)...);
  } catch (...) {
  }
}

}  // namespace vorn::http

#endif  // VORN_HTTP_CONNECTION_HOST_H_
