#ifndef VORN_ADMIN_ADMIN_LISTENER_H_
#define VORN_ADMIN_ADMIN_LISTENER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "admin/admin_routes.h"

namespace vorn::admin {

// The admin port's own limits, kept apart from the client port's so that a
// flood on one cannot starve the other.
struct AdminLimits {
  std::size_t max_connections = 16;       // beyond: closed at once
  std::size_t max_header_bytes = 8 * 1024;
  std::chrono::seconds read_timeout{10};  // a whole request
  std::chrono::seconds write_timeout{10};
  std::chrono::seconds idle_timeout{30};  // keep-alive wait for the next request
  // A refusal of one kind (400, 404, 405) is logged at most this often.
  std::chrono::seconds log_every{60};
};

// The operators' HTTP listener (by default 127.0.0.1:9181): read-only GET
// and HEAD on the paths of its routes, 404 for every other path (the client
// path /biolife included), 405 for other methods, 400 for what does not
// parse. One thread of its own. Thread-safe: Start and Stop from one
// thread; the destructor stops.
class AdminListener {
 public:
  // Where the refusals' log lines go (the daily log in the program).
  using LogFn = std::function<void(std::string_view line)>;

  AdminListener(AdminRoutes routes, LogFn log, AdminLimits limits = {});
  ~AdminListener();
  AdminListener(const AdminListener&) = delete;
  AdminListener& operator=(const AdminListener&) = delete;

  // Binds `address`:`port` (0: any free port) and serves; false, with the
  // reason in `error`, when it cannot bind.
  [[nodiscard]] bool Start(const std::string& address, std::uint16_t port, std::string* error);
  // Closes the port and every connection, and joins the thread.
  void Stop();
  [[nodiscard]] std::uint16_t BoundPort() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::admin

#endif  // VORN_ADMIN_ADMIN_LISTENER_H_
