#ifndef VORN_SHELL_WIN_MAIN_THREAD_RUNNER_H_
#define VORN_SHELL_WIN_MAIN_THREAD_RUNNER_H_

#include <functional>

#include "shell/handed_calls.h"

namespace vorn::shell {

// Runs functions on the thread that created it (the window's thread) for
// other threads, which wait until it has run: the listener's way to bring
// the monitor's handlers to the Win32 window. Calls travel as messages to a
// message-only window, so they also run while a modal box is open. Once
// Shutdown() has been called (the message loop has ended), waiting threads
// are released and later calls return without running. Thread-safe.
class WinMainThreadRunner {
 public:
  // Call on the window's thread.
  WinMainThreadRunner();
  ~WinMainThreadRunner();  // Shutdown()
  WinMainThreadRunner(const WinMainThreadRunner&) = delete;
  WinMainThreadRunner& operator=(const WinMainThreadRunner&) = delete;

  // Runs `fn` on the window's thread and returns when it has run, or at once
  // without running it once shut down. On that thread it runs directly.
  void Run(const std::function<void()>& fn);

  // Releases every waiting caller whose function has not started yet.
  void Shutdown() { calls_.Shutdown(); }

  // Run() as the listener's main-thread runner; the runner must outlive it.
  [[nodiscard]] std::function<void(const std::function<void()>&)> AsRunner();

 private:
  unsigned long thread_id_;
  void* window_ = nullptr;  // HWND of the message-only window
  HandedCalls calls_;
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_WIN_MAIN_THREAD_RUNNER_H_
