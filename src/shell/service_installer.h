#ifndef VORN_SHELL_SERVICE_INSTALLER_H_
#define VORN_SHELL_SERVICE_INSTALLER_H_

#include <string>

#include "shell/service_manager.h"
#include "shell/vorn_service.h"

namespace vorn::shell {

// The outcome of an install or uninstall run: the text shown to the user.
struct ServiceCommandResult {
  bool ok = false;
  std::string message;
};

// Registers the service, then runs the service object's after-install step;
// when that step fails the service is removed again. Never throws.
[[nodiscard]] ServiceCommandResult InstallService(TVORN_SERVER& service, ServiceManager& manager,
                                                  const std::string& program_path);

// Removes the service. Never throws.
[[nodiscard]] ServiceCommandResult UninstallService(ServiceManager& manager);

}  // namespace vorn::shell

#endif  // VORN_SHELL_SERVICE_INSTALLER_H_
