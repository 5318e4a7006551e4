#ifndef VORN_HTTP_CONNECTION_HOST_H_
#define VORN_HTTP_CONNECTION_HOST_H_

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "http/http_server.h"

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
  // Runs `task` on the worker pool.
  virtual void RunOnWorker(std::function<void()> task) = 0;
  // EventSender::Synchronize.
  virtual void Synchronize(const std::function<void()>& fn) = 0;
  // The connection has raised its last event; the listener forgets it.
  virtual void Unregister(Connection& connection) = 0;
};

// Process-wide number of open client connections, over every listener.
std::atomic<int>& ProcessOpenCount();

// Calls an event if it is set. An exception from a watcher must not take an
// I/O or worker thread down with it, so it is dropped here.
template <typename Fn, typename... Args>
void Raise(const Fn& event, Args&&... args) {
  if (!event) return;
  try {
    event(std::forward<Args>(args)...);
  } catch (...) {
  }
}

}  // namespace vorn::http

#endif  // VORN_HTTP_CONNECTION_HOST_H_
