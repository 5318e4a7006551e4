/*
 * Implements WatchAlarm with a Linux timerfd on CLOCK_MONOTONIC. SetAt arms it for an absolute
 * time and Cancel disarms it. Wait blocks in read until the timer has expired, and Make creates
 * the descriptor, throwing when the kernel refuses one.
 */
#include "http/watch_alarm.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace vorn::http {
namespace {

// A timerfd on CLOCK_MONOTONIC, the clock std::chrono::steady_clock reads.
class TimerFdAlarm final : public WatchAlarm {
 public:
  explicit TimerFdAlarm(int fd) : fd_(fd) {}
  ~TimerFdAlarm() override { ::close(fd_); }
  TimerFdAlarm(const TimerFdAlarm&) = delete;
  TimerFdAlarm& operator=(const TimerFdAlarm&) = delete;

  void SetAt(std::int64_t at_ns) override {
    itimerspec spec{};
    // Zero would disarm it; a time long past rings at once.
    if (at_ns < 1) at_ns = 1;
    // Example: at_ns 2'500'000'000 gives tv_sec 2 and tv_nsec 500'000'000. it_interval stays zero,
    // so the timer rings once.
    spec.it_value.tv_sec = static_cast<time_t>(at_ns / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(at_ns % 1'000'000'000);
    ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
  }

  void Cancel() override {
    // An all-zero it_value disarms the timer, so Wait blocks until SetAt is called again.
    const itimerspec spec{};
    ::timerfd_settime(fd_, 0, &spec, nullptr);
  }

  void Wait() override {
    std::uint64_t expirations = 0;
    // The read blocks until at least one expiration and resets the count. It is retried only after
    // a signal; any other error returns at once.
    while (::read(fd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
  }

 private:
  const int fd_;
};

}  // namespace

std::unique_ptr<WatchAlarm> WatchAlarm::Make() {
  const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  // errno is read right after the failed call, before anything else can overwrite it.
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
  return std::make_unique<TimerFdAlarm>(fd);
}

}  // namespace vorn::http
