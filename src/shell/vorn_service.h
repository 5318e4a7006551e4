#ifndef VORN_SHELL_VORN_SERVICE_H_
#define VORN_SHELL_VORN_SERVICE_H_

#include <functional>
#include <string>

#include "shell/service_manager.h"

namespace vorn::shell {

inline constexpr char kServiceName[] = "VORN_SERVER";
inline constexpr char kServiceDisplayName[] = "VORN_Server";
inline constexpr char kServiceDescription[] = "VORN SERVER.";

// The service object: answers the service manager's start, stop and shutdown
// by starting and stopping the server, and writes the description after an
// install. Its handlers run on one service thread; no locks.
class TVORN_SERVER {
 public:
  // `start` and `stop` are the data module's Start and Stop; `manager`
  // outlives the object.
  TVORN_SERVER(std::function<void()> start, std::function<void()> stop, ServiceManager& manager);

  // Handlers. An exception leaves them for the caller to report.
  void ServiceStart(bool& Started);
  void ServiceStop(bool& Stopped);
  void ServiceShutdown();
  void ServiceAfterInstall();

  void StartMyService();
  void StopMyService();

  // True between a successful StartMyService and the next StopMyService.
  [[nodiscard]] bool Running() const { return running_; }

  // What install registers: the name, display name, program, wait hint and
  // the restart after a crash.
  [[nodiscard]] static ServiceSettings Settings(const std::string& program_path);

 private:
  std::function<void()> start_;
  std::function<void()> stop_;
  ServiceManager& manager_;
  bool running_ = false;
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_VORN_SERVICE_H_
