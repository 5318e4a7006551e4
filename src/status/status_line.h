#ifndef VORN_STATUS_STATUS_LINE_H_
#define VORN_STATUS_STATUS_LINE_H_

#include <string>

#include "status/interval_figures.h"

namespace vorn::status {

// The one line the window, the console monitor and the service manager
// show, in UTF-8: calls per second, p99 latency, pool slots in use of all,
// sessions alive. Example:
// "Lượt gọi/giây: 12,5 | p99: 45 ms | Kết nối CSDL: 3/200 | Phiên làm việc: 7"
[[nodiscard]] std::string StatusLineText(const IntervalFigures& figures);

}  // namespace vorn::status

#endif  // VORN_STATUS_STATUS_LINE_H_
