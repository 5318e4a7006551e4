#ifndef VORN_FIGURES_COUNTER_H_
#define VORN_FIGURES_COUNTER_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "figures/build.h"

namespace vorn::figures {

// A count that only grows. Any thread may add; relaxed atomics, no lock.
class Counter {
 public:
  void Add(std::uint64_t n = 1) {
    if constexpr (kEnabled) value_.fetch_add(n, std::memory_order_relaxed);
  }
  [[nodiscard]] std::uint64_t Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

// A Counter for the request path, where every event loop counts at once:
// each thread adds to a slot on a cache line of its own, so that the loops do
// not pass one line back and forth; Value() sums the slots. Any thread may
// add; relaxed atomics, no lock.
class StripedCounter {
 public:
  void Add(std::uint64_t n = 1) {
    if constexpr (kEnabled) stripes_[StripeOfThisThread()].value.fetch_add(n, std::memory_order_relaxed);
  }
  [[nodiscard]] std::uint64_t Value() const {
    std::uint64_t sum = 0;
    for (const Stripe& stripe : stripes_) sum += stripe.value.load(std::memory_order_relaxed);
    return sum;
  }

 private:
  static constexpr std::size_t kStripes = 8;
  struct alignas(64) Stripe {
    std::atomic<std::uint64_t> value{0};
  };

  // Threads take stripes in turn as they first count.
  static std::size_t StripeOfThisThread() {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t stripe = next.fetch_add(1, std::memory_order_relaxed) % kStripes;
    return stripe;
  }

  std::array<Stripe, kStripes> stripes_{};
};

// A level that goes up and down (connections open, slots in use). Any thread
// may change it; relaxed atomics, no lock.
class Gauge {
 public:
  void Add(std::int64_t n) {
    if constexpr (kEnabled) value_.fetch_add(n, std::memory_order_relaxed);
  }
  void Set(std::int64_t n) {
    if constexpr (kEnabled) value_.store(n, std::memory_order_relaxed);
  }
  [[nodiscard]] std::int64_t Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> value_{0};
};

}  // namespace vorn::figures

#endif  // VORN_FIGURES_COUNTER_H_
