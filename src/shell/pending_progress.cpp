#include "shell/pending_progress.h"

#include <utility>

namespace vorn::shell {

PendingProgress::PendingProgress(std::chrono::milliseconds period, std::function<void()> report)
    : period_(period), report_(std::move(report)) {
  report_();
  thread_ = std::thread([this] { Run(); });
}

PendingProgress::~PendingProgress() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void PendingProgress::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!cv_.wait_for(lock, period_, [this] { return done_; })) {
    // Not under the lock: a slow report must not hold up the destructor's
    // wake-up any longer than the report itself.
    lock.unlock();
    report_();
    lock.lock();
  }
}

}  // namespace vorn::shell
