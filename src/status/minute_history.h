#ifndef VORN_STATUS_MINUTE_HISTORY_H_
#define VORN_STATUS_MINUTE_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "figures/json_writer.h"
#include "status/interval_figures.h"

namespace vorn::status {

// One minute of the past: when it began (Unix seconds) and its figures.
struct MinuteRecord {
  std::int64_t start_unix_seconds = 0;
  IntervalFigures figures;
};

// The last minutes' figures in a ring of fixed size: memory is taken once,
// when the ring is made, and the oldest minute gives way to the newest.
// Thread-safe.
class MinuteHistory {
 public:
  static constexpr std::size_t kDayOfMinutes = 24 * 60;

  explicit MinuteHistory(std::size_t capacity = kDayOfMinutes);
  MinuteHistory(const MinuteHistory&) = delete;
  MinuteHistory& operator=(const MinuteHistory&) = delete;

  void Add(const MinuteRecord& record);

  // The newest `count` minutes at most, oldest first.
  [[nodiscard]] std::vector<MinuteRecord> Last(std::size_t count) const;

  [[nodiscard]] std::size_t Capacity() const { return records_.size(); }

 private:
  mutable std::mutex mu_;
  std::vector<MinuteRecord> records_;  // Guarded by mu_; its size never changes
  std::size_t next_ = 0;               // Guarded by mu_
  std::size_t filled_ = 0;             // Guarded by mu_
};

// The minutes as /stat's "history" member: one array per figure, oldest
// first, so that a day of minutes stays small; a latency with no call in
// its minute is null. `recent` is the last few seconds' figures.
//   {"minute_seconds": 60,
//    "recent": {"calls_per_second": 2.5, "p50_seconds": 0.001, "p99_seconds": 0.02,
//               "errors": 0, "pool_in_use": 1, "pool_max": 200, "sessions_alive": 3},
//    "minutes": {"start": [1765835400, ...] (Unix seconds), "calls_per_second": [...],
//                "p50_seconds": [...], "p99_seconds": [...], "errors": [...],
//                "pool_in_use": [...], "pool_max": [...], "sessions_alive": [...]}}
void WriteHistory(figures::JsonWriter& w, const std::vector<MinuteRecord>& minutes, const IntervalFigures& recent);
[[nodiscard]] std::string HistoryJson(const std::vector<MinuteRecord>& minutes, const IntervalFigures& recent);

}  // namespace vorn::status

#endif  // VORN_STATUS_MINUTE_HISTORY_H_
