/*
 * Failed writes a reason only when it differs from the last one said during the current failure;
 * Opened clears that memory, so the same reason after a success is written again.
 */
#include "pool/open_failure_log.h"

namespace vorn {

bool OpenFailureLog::Failed(std::string_view message) {
  {
    std::lock_guard<std::mutex> guard(mu_);
    if (failing_.load(std::memory_order_relaxed) && said_ == message) return false;
    failing_.store(true, std::memory_order_relaxed);
    said_.assign(message);
  }
  // Outside the lock: the daily log takes its own.
  if (log_) log_(std::string("Error:").append(message));
  return true;
}

bool OpenFailureLog::Opened() {
  // Unlocked check so that a success with no failure pending never takes the mutex.
  if (!failing_.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> guard(mu_);
  const bool was = failing_.exchange(false, std::memory_order_relaxed);
  said_.clear();
  return was;
}

bool OpenFailureLog::Failing() const { return failing_.load(std::memory_order_relaxed); }

}  // namespace vorn
