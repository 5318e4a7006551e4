#ifndef VORN_SHELL_SYSTEMD_SERVICE_MANAGER_H_
#define VORN_SHELL_SYSTEMD_SERVICE_MANAGER_H_

#include <string>
#include <string_view>

#include "shell/service_manager.h"

namespace vorn::shell {

// The service manager on systemd: a service is the unit file
// <root>etc/systemd/system/<name>.service, enabled for the multi-user
// target; the manager is reached through sd-bus on the system bus.
// Used from one thread at a time.
class SystemdServiceManager : public ServiceManager {
 public:
  struct Options {
    std::string root = "/";  // tests point this at a temporary folder
    // Exists only when systemd is the running init system.
    std::string booted_marker = "/run/systemd/system";
    // Reload, enable and disable through systemd; off for unit files in a
    // temporary root.
    bool use_bus = true;
  };

  SystemdServiceManager() : SystemdServiceManager(Options{}) {}
  explicit SystemdServiceManager(Options options);

  [[nodiscard]] bool IsStartingThisProcess(std::string_view name) override;
  void CreateService(const ServiceSettings& settings) override;
  void DeleteService(std::string_view name) override;
  bool SetDescription(std::string_view name, std::string_view description) override;

  // Where the unit file of service `name` lives.
  [[nodiscard]] std::string UnitFilePath(std::string_view name) const;

  // The text systemd's own tools give when systemd is not the init system.
  static constexpr const char* kNotBootedText =
      "System has not been booted with systemd as init system (PID 1). Can't operate.";

 private:
  void RequireBooted() const;

  const Options options_;
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_SYSTEMD_SERVICE_MANAGER_H_
