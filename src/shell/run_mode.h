#ifndef VORN_SHELL_RUN_MODE_H_
#define VORN_SHELL_RUN_MODE_H_

#include <string_view>

#include "shell/service_manager.h"
#include "shell/switches.h"

namespace vorn::shell {

// The mode test: true for desktop mode, false for service mode. The install
// and uninstall switches force service mode; otherwise it is service mode
// only when `manager` is starting this very process as `service_name`.
// Every failure selects desktop mode.
[[nodiscard]] bool RunsAsDesktop(std::string_view service_name, const CommandSwitches& switches,
                                 ServiceManager& manager);

}  // namespace vorn::shell

#endif  // VORN_SHELL_RUN_MODE_H_
