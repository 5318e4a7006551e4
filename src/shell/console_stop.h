#ifndef VORN_SHELL_CONSOLE_STOP_H_
#define VORN_SHELL_CONSOLE_STOP_H_

#include <chrono>
#include <string>

namespace vorn::shell {

// Waits at most `timeout` for the program to be asked to end from its
// console or the session: Ctrl+C or Ctrl+Break, the console closed, the user
// logging off, the system shutting down. True once asked, with `why` set to
// which, for the log. The asking thread is held until the process ends, so
// that the system does not end it before the caller has stopped in order.
// Call from the main thread only.
[[nodiscard]] bool WaitForConsoleStop(std::chrono::milliseconds timeout, std::string& why);

}  // namespace vorn::shell

#endif  // VORN_SHELL_CONSOLE_STOP_H_
