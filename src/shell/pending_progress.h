#ifndef VORN_SHELL_PENDING_PROGRESS_H_
#define VORN_SHELL_PENDING_PROGRESS_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vorn::shell {

// Keeps a service manager told that a start or stop is still under way, so
// that a slow one is not taken for a hung one: calls `report` at once and
// then every `period` on a thread of its own, until the object is destroyed.
// Thread-safe; `report` never runs after the destructor has returned.
class PendingProgress {
 public:
  PendingProgress(std::chrono::milliseconds period, std::function<void()> report);
  ~PendingProgress();
  PendingProgress(const PendingProgress&) = delete;
  PendingProgress& operator=(const PendingProgress&) = delete;

 private:
  void Run();

  const std::chrono::milliseconds period_;
  const std::function<void()> report_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;  // Guarded by mu_
  std::thread thread_;
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_PENDING_PROGRESS_H_
