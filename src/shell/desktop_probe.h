#ifndef VORN_SHELL_DESKTOP_PROBE_H_
#define VORN_SHELL_DESKTOP_PROBE_H_

#include <string>

namespace vorn::shell {

// Why no window can be shown to anybody (empty when one can): the process
// runs on a window station nobody sees (a service's, a task's run without a
// logged-on user), or the system cannot create a window at all (wine without
// a display). Asked on the main thread before the monitor window is made.
[[nodiscard]] std::string MissingDesktopReason();

}  // namespace vorn::shell

#endif  // VORN_SHELL_DESKTOP_PROBE_H_
