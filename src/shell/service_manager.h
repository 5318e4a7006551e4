#ifndef VORN_SHELL_SERVICE_MANAGER_H_
#define VORN_SHELL_SERVICE_MANAGER_H_

#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::shell {

// What the program registers about its service. Start is automatic, the
// service runs as the system's super-user in its own process and has no
// dependencies: those are not settings.
struct ServiceSettings {
  std::string name;          // the unit/service name, e.g. "VORN_SERVER"
  std::string display_name;  // shown in result texts and until a description is set
  std::string program_path;  // full path of the executable to run
  int wait_hint_ms = 5000;   // how long the start may take
  // After a crash the manager starts the service again this long after.
  // (The systemd unit states its own Restart= and RestartSec=.)
  int restart_delay_ms = 60000;
};

// A failure of the service manager. what() is the system's error text, shown
// to the user inside the install/uninstall failure message.
class ServiceError : public std::runtime_error {
 public:
  explicit ServiceError(const std::string& system_text) : std::runtime_error(system_text) {}
};

// The operating system's service manager as the shell needs it: the mode
// test, installing and removing the service and its description.
// Implementations are used from one thread at a time.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  // True when the service manager is starting this very process as the
  // service `name` right now. Every failure answers false.
  [[nodiscard]] virtual bool IsStartingThisProcess(std::string_view name) = 0;

  // Registers the service with automatic start, to be started again after a
  // crash. Throws ServiceError, also when the service is already registered
  // (which is left untouched).
  virtual void CreateService(const ServiceSettings& settings) = 0;

  // Removes the service. Throws ServiceError, also when it is not registered.
  virtual void DeleteService(std::string_view name) = 0;

  // Stores the service's description. Returns false, changing nothing, when
  // the service's entry is not there; throws ServiceError when it is there
  // but cannot be written.
  virtual bool SetDescription(std::string_view name, std::string_view description) = 0;
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_SERVICE_MANAGER_H_
