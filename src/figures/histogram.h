#ifndef VORN_FIGURES_HISTOGRAM_H_
#define VORN_FIGURES_HISTOGRAM_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "figures/build.h"

namespace vorn::figures {

// Upper bounds of the buckets, in the histogram's unit (seconds for times).
// Fixed for the program's life.
using Bounds = std::span<const double>;

// Call latency and commit time: 0.5 ms to 120 s.
inline constexpr double kLatencyBounds[] = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                            0.5,    1,     2.5,    5,     10,   30,    60,   120};
// The wait for a pool slot: the pool never queues, so this is its lock and
// the opening of a new connection.
inline constexpr double kPoolWaitBounds[] = {0.00001, 0.00005, 0.0001, 0.0005, 0.001, 0.005,
                                             0.01,    0.05,    0.1,    0.5,    1,     5,    15};
// Calls in one getid commit group.
inline constexpr double kGroupSizeBounds[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};

// What a histogram held at one moment. `counts` has one entry per bound plus
// one for +Inf, not cumulated.
struct HistogramValues {
  Bounds bounds;
  std::vector<std::uint64_t> counts;
  double sum = 0;

  [[nodiscard]] std::uint64_t Count() const;
  // The value below which fraction `q` (0..1) of the observations lie, by
  // linear interpolation inside the bucket; 0 when empty, the last bound
  // when it falls into +Inf.
  [[nodiscard]] double Quantile(double q) const;
  // What was observed between `older` and this (same histogram).
  [[nodiscard]] HistogramValues Minus(const HistogramValues& older) const;
};

// Counts observations into fixed buckets. Any thread may observe; relaxed
// atomics, no lock. Its count is the number of observations: a family's
// call counter is read from here, so the two always agree.
class Histogram {
 public:
  static constexpr std::size_t kMaxBounds = 24;

  explicit Histogram(Bounds bounds);

  void Observe(double value) {
    if constexpr (kEnabled) {
      std::size_t i = 0;
      while (i < bounds_.size() && value > bounds_[i]) ++i;
      counts_[i].fetch_add(1, std::memory_order_relaxed);
      sum_.fetch_add(value, std::memory_order_relaxed);
    }
  }
  void ObserveDuration(std::chrono::nanoseconds d) { Observe(std::chrono::duration<double>(d).count()); }

  [[nodiscard]] HistogramValues Values() const;
  [[nodiscard]] Bounds bounds() const { return bounds_; }

 private:
  const Bounds bounds_;
  std::array<std::atomic<std::uint64_t>, kMaxBounds + 1> counts_{};
  std::atomic<double> sum_{0};
};

}  // namespace vorn::figures

#endif  // VORN_FIGURES_HISTOGRAM_H_
