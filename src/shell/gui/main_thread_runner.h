#ifndef VORN_SHELL_GUI_MAIN_THREAD_RUNNER_H_
#define VORN_SHELL_GUI_MAIN_THREAD_RUNNER_H_

#include <QObject>

#include <functional>

#include "shell/handed_calls.h"

namespace vorn::shell {

// Runs functions on the GUI thread for other threads, which wait until it
// has run: the listener's way to bring the monitor's handlers to the window.
// Once Shutdown() has been called (the event loop has ended), waiting
// threads are released and later calls return without running, so a worker
// can never hold up the end of the program. Thread-safe.
class QtMainThreadRunner {
 public:
  // `context` lives on the GUI thread and outlives this object (qApp).
  explicit QtMainThreadRunner(QObject* context);
  ~QtMainThreadRunner();  // Shutdown()
  QtMainThreadRunner(const QtMainThreadRunner&) = delete;
  QtMainThreadRunner& operator=(const QtMainThreadRunner&) = delete;

  // Runs `fn` on the GUI thread and returns when it has run, or at once
  // without running it once shut down. On the GUI thread it runs directly.
  void Run(const std::function<void()>& fn);

  // Releases every waiting caller whose function has not started yet.
  void Shutdown() { calls_.Shutdown(); }

  // How many callers are waiting right now (for diagnostics and tests).
  [[nodiscard]] std::size_t Waiting() { return calls_.Waiting(); }

  // Run() as the listener's main-thread runner; the runner must outlive it.
  [[nodiscard]] std::function<void(const std::function<void()>&)> AsRunner();

 private:
  QObject* const context_;
  HandedCalls calls_;
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_GUI_MAIN_THREAD_RUNNER_H_
