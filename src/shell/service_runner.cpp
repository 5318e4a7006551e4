#include "shell/service_runner.h"

#include <syslog.h>
#include <systemd/sd-daemon.h>

#include <exception>
#include <string>

#include "shell/stop_signals.h"

namespace vorn::shell {

int RunService(TVORN_SERVER& service, ServiceHost& host) {
  bool started = false;
  try {
    service.ServiceStart(started);
  } catch (const std::exception& e) {
    host.ReportHandlerError("start", e.what());
    started = false;
  }
  if (!started) return 1;
  host.Notify("READY=1");

  host.WaitForStopRequest();
  host.Notify("STOPPING=1");
  // systemd sends the same request for a stop and for a system shutdown;
  // both handlers come down to StopMyService.
  bool stopped = false;
  try {
    service.ServiceStop(stopped);
  } catch (const std::exception& e) {
    host.ReportHandlerError("stop", e.what());
    stopped = false;
  }
  return stopped ? 0 : 1;
}

SystemdServiceHost::SystemdServiceHost(std::string_view program_path) {
  std::size_t slash = program_path.find_last_of('/');
  ident_ = std::string(slash == std::string_view::npos ? program_path : program_path.substr(slash + 1));
  openlog(ident_.c_str(), LOG_PID, LOG_DAEMON);
}

SystemdServiceHost::~SystemdServiceHost() { closelog(); }

void SystemdServiceHost::Notify(std::string_view state) {
  const std::string text(state);
  (void)sd_notify(0, text.c_str());
}

void SystemdServiceHost::WaitForStopRequest() { (void)WaitForStopSignal(); }

void SystemdServiceHost::ReportHandlerError(std::string_view operation, std::string_view message) {
  const std::string op(operation), msg(message);
  syslog(LOG_ERR, "Service failed on %s: %s", op.c_str(), msg.c_str());
}

}  // namespace vorn::shell
