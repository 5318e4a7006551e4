/*
 * Reads the admin listener's address and port from two optional strings. It then builds a route
 * table from the process's figure registry plus the caller's extras, starts the listener and logs
 * the outcome. ParseAdminPort's result feeds StartAdminPort, and a port of 0 turns the listener
 * off.
 */
#include "shell/admin_port.h"

#include <string_view>
#include <utility>

#include "admin/figure_routes.h"
#include "figures/registry.h"
#include "log/log.h"
#include "shell/listen_address.h"

namespace vorn::shell {

std::optional<AdminPortSetting> ParseAdminPort(const char* bind, const char* port) {
  AdminPortSetting setting;
  // An empty address here marks that `bind` was given and still has to be parsed.
  setting.address = bind == nullptr || bind[0] == '\0' ? std::string(kDefaultAdminAddress) : std::string();
  if (setting.address.empty()) {
    std::optional<std::string> address = ParseListenAddress(bind);
    if (!address) return std::nullopt;
    setting.address = std::move(*address);
  }
  // Refusals of either value return nothing, so a bad port also discards a good address.
  if (port == nullptr || port[0] == '\0') {
    setting.port = kDefaultAdminPort;
  } else {
    const std::optional<std::uint16_t> number = ParseListenPort(port);
    if (!number) return std::nullopt;
    setting.port = *number;
  }
  return setting;
}

std::unique_ptr<admin::AdminListener> StartAdminPort(const AdminPortSetting& setting, AdminExtras extras) {
  if (setting.port == 0) return nullptr;
  admin::AdminRoutes routes;
  // The figure routes are added first and then the caller's routes; more_stat is moved into the
  // figure routes.
  admin::AddFigureRoutes(routes, figures::Registry::Global(), std::move(extras.more_stat));
  if (extras.add_routes) extras.add_routes(routes);
  auto listener = std::make_unique<admin::AdminListener>(
      std::move(routes), [](std::string_view line) { WriteLog(line); });
  std::string error;
  const std::string where = setting.address + ":" + std::to_string(setting.port);
  if (!listener->Start(setting.address, setting.port, &error)) {
    WriteLog(std::string_view("ADMIN not listening on " + where + ": " + error));
    return nullptr;
  }
  WriteLog(std::string_view("ADMIN listening on " + where));
  // The caller owns the running listener.
  return listener;
}

}  // namespace vorn::shell
