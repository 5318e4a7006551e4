#ifndef VORN_SHELL_SERVICE_RUNNER_H_
#define VORN_SHELL_SERVICE_RUNNER_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "figures/health.h"
#include "shell/vorn_service.h"

namespace vorn::shell {

// How the running service talks back to the service manager.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  // Sends a state such as "READY=1" or "STOPPING=1" to the manager.
  virtual void Notify(std::string_view state) = 0;
  // Blocks until a stop or shutdown request (SIGTERM, SIGINT) arrives (true)
  // or `timeout` has passed (false).
  [[nodiscard]] virtual bool WaitForStopRequest(std::chrono::milliseconds timeout) = 0;
  // How long the manager waits for a sign of life before it counts the
  // service as hung; zero when it keeps no watchdog.
  [[nodiscard]] virtual std::chrono::microseconds WatchdogTimeout() const = 0;
  // Records a handler's failure in the system log.
  virtual void ReportHandlerError(std::string_view operation, std::string_view message) = 0;
};

// What the service tells the manager while it runs, every `period` (and at
// least twice per watchdog timeout).
struct ServiceHeartbeat {
  std::chrono::milliseconds period{5000};
  // The text of STATUS=; nothing is sent when empty.
  std::function<std::string()> status;
  // WATCHDOG=1 is sent only while this says the server still serves: a
  // server whose loops hang or whose database is gone is restarted by the
  // manager instead of being reported alive. Never sent when empty.
  std::function<bool()> healthy;
};

// True while the server can serve: its event loops answer and the database
// probe's verdict is fresh and healthy. The watchdog is fed only then.
[[nodiscard]] bool CanServe(const figures::Health& health);

// Serves the service under systemd: the start handler, then READY=1, then
// the heartbeat until a stop request arrives, then STOPPING=1 and the stop
// handler. Returns the process's exit status: 0 after a clean stop, 1 when
// the start did not succeed.
[[nodiscard]] int RunService(TVORN_SERVER& service, ServiceHost& host, const ServiceHeartbeat& heartbeat = {});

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
  [[nodiscard]] bool WaitForStopRequest(std::chrono::milliseconds timeout) override;
  [[nodiscard]] std::chrono::microseconds WatchdogTimeout() const override;
  void ReportHandlerError(std::string_view operation, std::string_view message) override;

 private:
  std::string ident_;  // syslog keeps the pointer: lives as long as the host
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_SERVICE_RUNNER_H_
