#ifndef VORN_FIGURES_PROMETHEUS_TEXT_H_
#define VORN_FIGURES_PROMETHEUS_TEXT_H_

#include <string>
#include <string_view>

#include "figures/snapshot.h"

namespace vorn::figures {

// The content type of PrometheusText's answer.
inline constexpr std::string_view kPrometheusContentType = "text/plain; version=0.0.4; charset=utf-8";

// The snapshot in the Prometheus text format 0.0.4: HELP and TYPE once per
// family, then its series, each series once. Base units: counters end in
// _total, times are seconds, sizes bytes. The Linux process figures carry the
// usual process_* names.
[[nodiscard]] std::string PrometheusText(const Snapshot& s);

}  // namespace vorn::figures

#endif  // VORN_FIGURES_PROMETHEUS_TEXT_H_
