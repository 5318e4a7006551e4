#ifndef VORN_STATUS_FIGURES_SAMPLE_H_
#define VORN_STATUS_FIGURES_SAMPLE_H_

#include <cstdint>
#include <functional>
#include <vector>

namespace vorn::status {

// The figures an operator's views are drawn from, read at one moment: the
// running totals since the start and the gauges as they stood. A value type;
// two of them make an interval (interval_figures.h).
struct FiguresSample {
  double steady_seconds = 0;  // a monotonic clock, for rates
  std::uint64_t calls = 0;    // remote calls answered, all functions
  std::uint64_t errors = 0;   // of them, answered with an exception
  // The call latency histogram: `latency_bounds` are the buckets' upper
  // bounds in seconds, ascending; `latency_counts` holds one count per bound
  // plus one for the calls above the last bound. Counts are per bucket, not
  // cumulative.
  std::vector<double> latency_bounds;
  std::vector<std::uint64_t> latency_counts;
  int pool_in_use = 0;
  int pool_max = 0;
  int sessions_alive = 0;
};

// Reads the live figures; called from the recorder's thread.
using SampleSource = std::function<FiguresSample()>;

}  // namespace vorn::status

#endif  // VORN_STATUS_FIGURES_SAMPLE_H_
