/*
 * Turns two cumulative samples into the figures of the interval between them. Counters become
 * differences clamped at zero, the call rate divides the new calls by the elapsed monotonic
 * seconds, and the gauges come from the later sample. The latency histogram is differenced bucket
 * by bucket before HistogramQuantile interpolates p50 and p99 from it.
 */
#include "status/interval_figures.h"

#include <algorithm>
#include <vector>

namespace vorn::status {

namespace {

// The growth of a running total, or zero when it shrank: earlier 1000, later 10 gives 0 instead of
// a wrapped unsigned value.
std::uint64_t Grown(std::uint64_t earlier, std::uint64_t later) { return later >= earlier ? later - earlier : 0; }

}  // namespace

std::optional<double> HistogramQuantile(double q, std::span<const double> bounds,
                                        std::span<const std::uint64_t> counts) {
  std::uint64_t total = 0;
  for (std::uint64_t c : counts) total += c;
  // Also keeps `bounds.back()` below from reading an empty span.
  if (total == 0 || bounds.empty()) return std::nullopt;
  // The number of calls at or below the quantile, e.g. q 0.99 of 100 calls gives rank 99.
  const double rank = q * static_cast<double>(total);
  double below = 0;  // calls in the buckets before this one
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double in_bucket = static_cast<double>(counts[i]);
    // Skipping empty buckets keeps the division below from dividing by zero; with {0,0,0,4,0} and
    // q 0.5 the rank of 2 lands in the fourth bucket, giving 0.1 + 0.9 * 2/4 = 0.55.
    if (in_bucket > 0 && below + in_bucket >= rank) {
      // The overflow bucket has no upper bound to interpolate towards.
      if (i >= bounds.size()) return bounds.back();
      const double lower = i == 0 ? 0.0 : bounds[i - 1];
      // With {0,10,0,0,0} and q 0.5: rank 5, lower 0.001, so 0.001 + 0.009 * 5/10 = 0.0055.
      return lower + (bounds[i] - lower) * ((rank - below) / in_bucket);
    }
    below += in_bucket;
  }
  // Reached only when no bucket brings the running sum up to the rank, as for q above 1.
  return bounds.back();
}

IntervalFigures Between(const FiguresSample& earlier, const FiguresSample& later) {
  IntervalFigures out;
  const double seconds = later.steady_seconds - earlier.steady_seconds;
  const std::uint64_t calls = Grown(earlier.calls, later.calls);
  // A zero or negative interval leaves the rate at 0 rather than dividing by it.
  if (seconds > 0) out.calls_per_second = static_cast<double>(calls) / seconds;
  out.errors = Grown(earlier.errors, later.errors);
  out.pool_in_use = later.pool_in_use;
  out.pool_max = later.pool_max;
  out.sessions_alive = later.sessions_alive;

  // Buckets of the later sample; an earlier one with another shape (none
  // yet) counts as empty.
  std::vector<std::uint64_t> counts = later.latency_counts;
  // Differencing per bucket: earlier {0,0,0,0,100} and later {50,0,0,0,100} give {50,0,0,0,0}, so
  // only the calls in between shape the quantiles.
  if (earlier.latency_bounds == later.latency_bounds && earlier.latency_counts.size() == counts.size()) {
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = Grown(earlier.latency_counts[i], counts[i]);
  }
  out.p50_seconds = HistogramQuantile(0.50, later.latency_bounds, counts);
  out.p99_seconds = HistogramQuantile(0.99, later.latency_bounds, counts);
  return out;
}

}  // namespace vorn::status
