#ifndef VORN_SHELL_DISPLAY_PROBE_H_
#define VORN_SHELL_DISPLAY_PROBE_H_

namespace vorn::shell {

// True when a window can be shown: an X or Wayland display named in the
// environment answers, or QT_QPA_PLATFORM names a platform that needs none
// (e.g. "offscreen"). Asked before the windowing library starts, which
// would end the process when it cannot open a display. Thread-safe.
[[nodiscard]] bool DisplayAvailable();

}  // namespace vorn::shell

#endif  // VORN_SHELL_DISPLAY_PROBE_H_
