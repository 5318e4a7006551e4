#ifndef VORN_HTTP_WATCH_ALARM_H_
#define VORN_HTTP_WATCH_ALARM_H_

#include <cstdint>
#include <memory>

namespace vorn::http {

// A one-shot alarm that one thread waits on while any thread may move it;
// moving it does not wake the waiter, so busy threads can keep putting off a
// watcher's next look at the cost of one call, without a context switch.
// Thread-safe. One implementation per platform: watch_alarm_posix.cpp
// (timerfd), watch_alarm_win.cpp (waitable timer).
class WatchAlarm {
 public:
  // Throws std::system_error when the platform has no timer left.
  [[nodiscard]] static std::unique_ptr<WatchAlarm> Make();

  virtual ~WatchAlarm() = default;

  // Rings at `at_ns` on the steady clock (at once when that has passed),
  // instead of whenever it was set to ring before.
  virtual void SetAt(std::int64_t at_ns) = 0;
  // Rings no more until set again.
  virtual void Cancel() = 0;
  // Blocks until it rings. One thread at a time.
  virtual void Wait() = 0;
};

}  // namespace vorn::http

#endif  // VORN_HTTP_WATCH_ALARM_H_
