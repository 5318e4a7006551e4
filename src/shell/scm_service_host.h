#ifndef VORN_SHELL_SCM_SERVICE_HOST_H_
#define VORN_SHELL_SCM_SERVICE_HOST_H_

#include <string>
#include <string_view>

#include "shell/vorn_service.h"

namespace vorn::shell {

// Serves `service` for the Windows service control manager: connects the
// process to it, reports start-pending, runs the start handler on the
// service thread, reports running, then takes stop, shutdown, pause and
// continue requests until stopped. Handler errors go to the Windows event
// log as "Service failed on <operation>: <message>", under the executable's
// file name. When `refusal` is not empty the service does not start: the
// refusal is logged and the service stops with ERROR_BAD_CONFIGURATION.
// Returns the process's exit status: 0 once the service has stopped, 1 when
// the process was not started by the service control manager (also logged).
// Call once, on the main thread.
[[nodiscard]] int RunScmService(TVORN_SERVER& service, std::string_view program_path, std::string refusal);

}  // namespace vorn::shell

#endif  // VORN_SHELL_SCM_SERVICE_HOST_H_
