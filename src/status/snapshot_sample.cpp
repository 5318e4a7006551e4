/*
 * Adapts the figures registry to the status views. SampleOf copies a snapshot's call and error
 * totals, its all-functions latency histogram and its gauges into a FiguresSample. RegistrySource
 * wraps a registry in a SampleSource that takes a fresh snapshot on each call, stamped with the
 * steady clock.
 */
#include "status/snapshot_sample.h"

#include <chrono>

namespace vorn::status {

FiguresSample SampleOf(const figures::Snapshot& snapshot, double steady_seconds) {
  FiguresSample sample;
  sample.steady_seconds = steady_seconds;
  sample.calls = snapshot.TotalCalls();
  sample.errors = snapshot.TotalErrors();
  const figures::HistogramValues latency = snapshot.AllLatency();
  // The sample gets its own vector, which Between compares to decide whether two histograms share
  // a shape.
  sample.latency_bounds.assign(latency.bounds.begin(), latency.bounds.end());
  sample.latency_counts = latency.counts;
  // The gauges are narrowed to int.
  sample.pool_in_use = static_cast<int>(snapshot.pool_in_use);
  sample.pool_max = static_cast<int>(snapshot.pool_max);
  sample.sessions_alive = static_cast<int>(snapshot.sessions_alive);
  return sample;
}

SampleSource RegistrySource(const figures::Registry& registry) {
  return [&registry] {
    // Seconds since the steady clock's epoch; only differences between two stamps mean anything.
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return SampleOf(registry.Take(), now);
  };
}

}  // namespace vorn::status
