#ifndef VORN_SHELL_STOP_SIGNALS_H_
#define VORN_SHELL_STOP_SIGNALS_H_

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// The program keeps SIGINT and SIGTERM to itself: they are blocked in every
// thread (threads inherit the mask, so this must happen before the first
// thread starts) and taken with sigwait by one thread that asks for an
// orderly stop. Libraries that install handlers of their own never see them.
namespace vorn::shell {

// Blocks SIGINT and SIGTERM in the calling thread and ignores SIGPIPE (a
// peer that vanishes mid-write must not end the process). Call first thing
// in main.
void BlockStopSignals();

// Blocks until SIGINT or SIGTERM arrives; returns its number.
[[nodiscard]] int WaitForStopSignal();

// The same, giving up after `timeout`: 0 when no stop signal came.
[[nodiscard]] int WaitForStopSignalFor(std::chrono::milliseconds timeout);

// Waits for a stop signal on a thread of its own and then calls `on_signal`
// once, on that thread. Thread-safe.
class StopSignalWatcher {
 public:
  // `on_signal` must stay callable until Stop() has returned.
  explicit StopSignalWatcher(std::function<void(int signal)> on_signal);
  ~StopSignalWatcher();  // Stop()
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

  // Ends the waiting thread without calling `on_signal` (unless a signal has
  // already arrived) and joins it. Idempotent; call it from one thread, or
  // from `on_signal` itself (which only marks the watcher stopped).
  void Stop();

 private:
  std::function<void(int)> on_signal_;
  std::atomic<bool> stopping_{false};
  std::mutex start_mu_;  // held while the constructor sets thread_ and native_
  std::thread thread_;
  pthread_t native_{};
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_STOP_SIGNALS_H_
