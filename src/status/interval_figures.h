#ifndef VORN_STATUS_INTERVAL_FIGURES_H_
#define VORN_STATUS_INTERVAL_FIGURES_H_

#include <cstdint>
#include <optional>
#include <span>

#include "status/figures_sample.h"

namespace vorn::status {

// What happened between two samples: the rate of calls, the latency
// quantiles of the calls answered in between, the errors, and the gauges as
// they stood at the later sample. A value type.
struct IntervalFigures {
  double calls_per_second = 0;
  std::optional<double> p50_seconds;  // empty when no call was answered
  std::optional<double> p99_seconds;
  std::uint64_t errors = 0;
  int pool_in_use = 0;
  int pool_max = 0;
  int sessions_alive = 0;
};

// The figures between `earlier` and `later`. Totals that went backwards (a
// registry that was replaced) count as no activity rather than as a huge
// wrap-around.
[[nodiscard]] IntervalFigures Between(const FiguresSample& earlier, const FiguresSample& later);

// The q-quantile (0 < q < 1) of a histogram with per-bucket `counts` (one
// per bound plus the overflow), interpolated linearly inside the bucket it
// falls in, the first bucket starting at 0. A quantile in the overflow
// bucket reads as the last bound. Empty when the histogram holds nothing.
[[nodiscard]] std::optional<double> HistogramQuantile(double q, std::span<const double> bounds,
                                                      std::span<const std::uint64_t> counts);

}  // namespace vorn::status

#endif  // VORN_STATUS_INTERVAL_FIGURES_H_
