#ifndef VORN_SHELL_SCM_SERVICE_MANAGER_H_
#define VORN_SHELL_SCM_SERVICE_MANAGER_H_

#include <string>
#include <string_view>

#include "shell/service_manager.h"

namespace vorn::shell {

// The service manager on Windows: the service control manager through
// advapi32, and the service's description as the registry value
// HKLM\SYSTEM\CurrentControlSet\Services\<name>\Description. A service is
// registered as its own process, started automatically, with normal error
// control, under the local system account. Used from one thread at a time.
class ScmServiceManager : public ServiceManager {
 public:
  [[nodiscard]] bool IsStartingThisProcess(std::string_view name) override;
  void CreateService(const ServiceSettings& settings) override;
  void DeleteService(std::string_view name) override;
  bool SetDescription(std::string_view name, std::string_view description) override;

  // The program as the manager runs it: in double quotes when it holds a
  // space.
  [[nodiscard]] static std::string CommandLine(std::string_view program_path);
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_SCM_SERVICE_MANAGER_H_
