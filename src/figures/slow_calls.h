#ifndef VORN_FIGURES_SLOW_CALLS_H_
#define VORN_FIGURES_SLOW_CALLS_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::figures {

// One call among the slowest.
struct SlowCall {
  std::size_t function = 0;        // index into kFunctionNames
  std::chrono::nanoseconds duration{0};
  std::string session;             // the first 8 characters of its session ID, or ""
  std::string client;              // the client's address
  std::chrono::system_clock::time_point when;  // when it ended
};

// The slowest calls of the last hour, at most kKept of them. A call faster
// than every kept one costs one relaxed load; only a call that gets in takes
// the lock. Thread-safe.
class SlowCalls {
 public:
  static constexpr std::size_t kKept = 20;
  static constexpr std::chrono::hours kRecent{1};

  // Whether a call of `duration` ending `when` would get in now; lets a
  // caller skip gathering what Offer needs. One relaxed load or two.
  [[nodiscard]] bool Admits(std::chrono::nanoseconds duration, std::chrono::system_clock::time_point when) const;
  // `session_id` is cut to its first 8 characters here, so no full ID is kept.
  void Offer(std::size_t function, std::chrono::nanoseconds duration, std::string_view session_id,
             std::string_view client, std::chrono::system_clock::time_point when);
  // Slowest first.
  [[nodiscard]] std::vector<SlowCall> List(std::chrono::system_clock::time_point now) const;

 private:
  // Drops calls older than kRecent and sets the bar. Requires mu_.
  void AgeLocked(std::chrono::system_clock::time_point now) const;

  // A call must be slower than this to get in (ns); 0 while there is room.
  mutable std::atomic<std::int64_t> bar_ns_{0};
  // System-clock ns when the oldest kept call leaves the hour.
  mutable std::atomic<std::int64_t> age_out_ns_{INT64_MAX};
  mutable std::mutex mu_;
  mutable std::vector<SlowCall> kept_;  // Guarded by mu_; unordered
};

}  // namespace vorn::figures

#endif  // VORN_FIGURES_SLOW_CALLS_H_
