#ifndef VORN_SHELL_ADMIN_PORT_H_
#define VORN_SHELL_ADMIN_PORT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "admin/admin_listener.h"
#include "admin/admin_routes.h"
#include "figures/json_writer.h"

namespace vorn::shell {

// Where the admin listener binds by default: this machine only, on a port
// of its own (each instance on one machine needs another one).
inline constexpr char kDefaultAdminAddress[] = "127.0.0.1";
inline constexpr std::uint16_t kDefaultAdminPort = 9181;

struct AdminPortSetting {
  std::string address;
  std::uint16_t port = 0;  // 0: no admin listener
};

// The setting given by VORN_ADMIN_BIND and VORN_ADMIN_PORT (null when
// unset): the defaults for null or "", the values when they are a numeric
// IP address and a decimal port, nothing otherwise.
[[nodiscard]] std::optional<AdminPortSetting> ParseAdminPort(const char* bind, const char* port);

// What the admin port serves beyond the figure paths: further routes (the
// status page and its files) and further members of /stat (the history).
struct AdminExtras {
  std::function<void(admin::AdminRoutes&)> add_routes;
  std::function<void(figures::JsonWriter&)> more_stat;
};

// Starts the admin listener with the figure paths of the process's registry
// and the extras. Null when the port is 0, or when it cannot bind: the log
// says so and the server serves its clients anyway.
[[nodiscard]] std::unique_ptr<admin::AdminListener> StartAdminPort(const AdminPortSetting& setting,
                                                                   AdminExtras extras = {});

}  // namespace vorn::shell

#endif  // VORN_SHELL_ADMIN_PORT_H_
