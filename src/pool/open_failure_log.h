#ifndef VORN_POOL_OPEN_FAILURE_LOG_H_
#define VORN_POOL_OPEN_FAILURE_LOG_H_

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "pool/connection_module.h"

namespace vorn {

// Says once in the log why the pool's connections cannot be opened: while
// every call fails the same way (database unreachable, lock folder not
// writable) the reason is written when it first appears or changes, not at
// every call; once a connection opens again the next failure is news.
// Thread-safe.
class OpenFailureLog {
 public:
  explicit OpenFailureLog(PoolLogFn log) : log_(std::move(log)) {}

  // An attempt to open a connection failed with `message`: writes
  // "Error:" + message unless that is what the log said last for this
  // failure. Returns whether it wrote.
  bool Failed(std::string_view message);
  // A connection opened: ends the failure. Returns whether one was going on.
  // Cheap when nothing failed: every lend that ends says so.
  bool Opened();
  // Whether the last attempt failed.
  [[nodiscard]] bool Failing() const;

 private:
  const PoolLogFn log_;
  std::mutex mu_;
  std::atomic<bool> failing_{false};  // written under mu_
  std::string said_;                  // Guarded by mu_
};

}  // namespace vorn

#endif  // VORN_POOL_OPEN_FAILURE_LOG_H_
