/*
 * Chooses desktop or service mode: the switches decide first, then the service manager, and any
 * std::exception falls back to desktop mode.
 */
#include "shell/run_mode.h"

#include <exception>

namespace vorn::shell {

bool RunsAsDesktop(std::string_view service_name, const CommandSwitches& switches, ServiceManager& manager) {
  if (switches.ForcesServiceMode()) return false;
  try {
    return !manager.IsStartingThisProcess(service_name);
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace vorn::shell
