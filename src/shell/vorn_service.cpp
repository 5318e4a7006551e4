/*
 * Maps the service manager's start, stop and shutdown handlers onto the supplied start and stop
 * functions. running_ turns a repeated start or stop into a no-op, and the handlers report the
 * resulting state through their bool out-parameters. Settings fills the install record.
 */
#include "shell/vorn_service.h"

#include <utility>

namespace vorn::shell {

TVORN_SERVER::TVORN_SERVER(std::function<void()> start, std::function<void()> stop, ServiceManager& manager)
    : start_(std::move(start)), stop_(std::move(stop)), manager_(manager) {}

void TVORN_SERVER::ServiceStart(bool& Started) {
  StartMyService();
  Started = running_;
}

void TVORN_SERVER::ServiceStop(bool& Stopped) {
  StopMyService();
  Stopped = !running_;
}

void TVORN_SERVER::ServiceShutdown() { StopMyService(); }

void TVORN_SERVER::ServiceAfterInstall() {
  // A missing entry is skipped silently; a failing write propagates, and the
  // installer then takes the service back.
  (void)manager_.SetDescription(kServiceName, kServiceDescription);
}

void TVORN_SERVER::StartMyService() {
  if (running_) return;
  start_();
  // Set only after start_ returns, so a start that throws leaves the object not running, and a
  // later stop skips stop_.
  running_ = true;
}

void TVORN_SERVER::StopMyService() {
  if (!running_) return;
  stop_();
  running_ = false;
}

ServiceSettings TVORN_SERVER::Settings(const std::string& program_path) {
  ServiceSettings s;
  s.name = kServiceName;
  s.display_name = kServiceDisplayName;
  s.program_path = program_path;
  s.wait_hint_ms = 5000;
  s.restart_delay_ms = 60000;
  return s;
}

}  // namespace vorn::shell
