#include "shell/service_runner.h"

#include <syslog.h>
#include <systemd/sd-daemon.h>

#include <algorithm>
#include <exception>
#include <string>

#include "shell/stop_signals.h"

namespace vorn::shell {

namespace {

// systemd counts a service as hung after the whole timeout without a
// WATCHDOG=1; beating at a third of it leaves room for a slow tick.
std::chrono::milliseconds BeatPeriod(const ServiceHeartbeat& heartbeat, std::chrono::microseconds watchdog) {
  std::chrono::milliseconds period = std::max(heartbeat.period, std::chrono::milliseconds(1));
  if (watchdog.count() > 0) {
    period = std::min(period, std::max(std::chrono::duration_cast<std::chrono::milliseconds>(watchdog / 3),
                                       std::chrono::milliseconds(1)));
  }
  return period;
}

void Beat(ServiceHost& host, const ServiceHeartbeat& heartbeat) {
  if (heartbeat.status) host.Notify("STATUS=" + heartbeat.status());
  if (heartbeat.healthy && heartbeat.healthy()) host.Notify("WATCHDOG=1");
}

}  // namespace

bool CanServe(const figures::Health& health) { return health.LoopsAnswering() && health.Database().healthy; }

int RunService(TVORN_SERVER& service, ServiceHost& host, const ServiceHeartbeat& heartbeat) {
  bool started = false;
  try {
    service.ServiceStart(started);
  } catch (const std::exception& e) {
    host.ReportHandlerError("start", e.what());
    started = false;
  }
  if (!started) return 1;
  // Start has bound the listening socket (or logged why it could not).
  host.Notify("READY=1");

  const std::chrono::milliseconds period = BeatPeriod(heartbeat, host.WatchdogTimeout());
  do {
    Beat(host, heartbeat);
  } while (!host.WaitForStopRequest(period));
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

bool SystemdServiceHost::WaitForStopRequest(std::chrono::milliseconds timeout) {
  return WaitForStopSignalFor(timeout) != 0;
}

std::chrono::microseconds SystemdServiceHost::WatchdogTimeout() const {
  std::uint64_t usec = 0;
  // Also false when WATCHDOG_PID names another process.
  if (sd_watchdog_enabled(0, &usec) <= 0) return {};
  return std::chrono::microseconds(usec);
}

void SystemdServiceHost::ReportHandlerError(std::string_view operation, std::string_view message) {
  const std::string op(operation), msg(message);
  syslog(LOG_ERR, "Service failed on %s: %s", op.c_str(), msg.c_str());
}

}  // namespace vorn::shell
