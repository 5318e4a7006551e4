#ifndef VORN_SHELL_CONSOLE_STOP_H_
#define VORN_SHELL_CONSOLE_STOP_H_

#include <string>

namespace vorn::shell {

// Blocks until the program is asked to end from its console or the session:
// Ctrl+C or Ctrl+Break (wine also turns SIGINT into Ctrl+C), the console
// closed, the user logging off, the system shutting down. Returns which, for
// the log. The asking thread is held until the process ends, so that the
// system does not end it before the caller has stopped in order. Call once,
// on the main thread.
[[nodiscard]] std::string WaitForConsoleStop();

}  // namespace vorn::shell

#endif  // VORN_SHELL_CONSOLE_STOP_H_
