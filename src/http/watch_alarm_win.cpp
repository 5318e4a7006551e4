#include "http/watch_alarm.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>

namespace vorn::http {
namespace {

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A synchronization waitable timer: setting it again while a thread waits
// moves the time that thread wakes at.
class WaitableTimerAlarm final : public WatchAlarm {
 public:
  explicit WaitableTimerAlarm(HANDLE timer) : timer_(timer) {}
  ~WaitableTimerAlarm() override { ::CloseHandle(timer_); }
  WaitableTimerAlarm(const WaitableTimerAlarm&) = delete;
  WaitableTimerAlarm& operator=(const WaitableTimerAlarm&) = delete;

  void SetAt(std::int64_t at_ns) override {
    // The steady clock is not the one absolute due times use: set it
    // relative, in the negative 100 ns units that mean so.
    LARGE_INTEGER due;
    due.QuadPart = -std::max<std::int64_t>(1, (at_ns - NowNs()) / 100);
    ::SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);
  }

  void Cancel() override { ::CancelWaitableTimer(timer_); }

  void Wait() override { ::WaitForSingleObject(timer_, INFINITE); }

 private:
  const HANDLE timer_;
};

}  // namespace

std::unique_ptr<WatchAlarm> WatchAlarm::Make() {
  HANDLE timer = ::CreateWaitableTimerW(nullptr, FALSE, nullptr);
  if (timer == nullptr) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateWaitableTimer");
  }
  return std::make_unique<WaitableTimerAlarm>(timer);
}

}  // namespace vorn::http
