#ifndef VORN_STATUS_SNAPSHOT_SAMPLE_H_
#define VORN_STATUS_SNAPSHOT_SAMPLE_H_

#include "figures/registry.h"
#include "figures/snapshot.h"
#include "status/figures_sample.h"

namespace vorn::status {

// The figures the views draw from, out of the registry's snapshot, stamped
// with `steady_seconds` (a monotonic clock).
[[nodiscard]] FiguresSample SampleOf(const figures::Snapshot& snapshot, double steady_seconds);

// Reads `registry` (which outlives the source) with the steady clock.
[[nodiscard]] SampleSource RegistrySource(const figures::Registry& registry);

}  // namespace vorn::status

#endif  // VORN_STATUS_SNAPSHOT_SAMPLE_H_
