#ifndef VORN_FIGURES_COUNTER_H_
#define VORN_FIGURES_COUNTER_H_

#include <atomic>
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
