#ifndef VORN_SHELL_SERVICE_RUNNER_H_
#define VORN_SHELL_SERVICE_RUNNER_H_

#include <functional>
#include <string_view>

#include "shell/vorn_service.h"

namespace vorn::shell {

// How the running service talks back to the service manager.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  // Sends a state such as "READY=1" or "STOPPING=1" to the manager.
  virtual void Notify(std::string_view state) = 0;
  // Blocks until a stop or shutdown request (SIGTERM, SIGINT) arrives.
  virtual void WaitForStopRequest() = 0;
  // Records a handler's failure in the system log.
  virtual void ReportHandlerError(std::string_view operation, std::string_view message) = 0;
};

// Serves the service under systemd: the start handler, then READY=1, then
// the stop handler once a stop request arrives. Returns the process's exit
// status: 0 after a clean stop, 1 when the start did not succeed.
[[nodiscard]] int RunService(TVORN_SERVER& service, ServiceHost& host);

// The ServiceHost of a process that systemd runs: sd_notify, sigwait on the
// stop signals (which the caller has blocked, see stop_signals.h), syslog
// with the executable's file name as identifier. One per process.
class SystemdServiceHost : public ServiceHost {
 public:
  explicit SystemdServiceHost(std::string_view program_path);
  ~SystemdServiceHost() override;
  SystemdServiceHost(const SystemdServiceHost&) = delete;
  SystemdServiceHost& operator=(const SystemdServiceHost&) = delete;

  void Notify(std::string_view state) override;
  void WaitForStopRequest() override;
  void ReportHandlerError(std::string_view operation, std::string_view message) override;

 private:
  std::string ident_;  // syslog keeps the pointer: lives as long as the host
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_SERVICE_RUNNER_H_
