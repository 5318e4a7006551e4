/*
 * Formats interval figures into the one status line in Vietnamese: the rate with one decimal, p99
 * in milliseconds or seconds, pool slots in use of all, and sessions alive. Decimal formats with
 * std::to_chars, which ignores the locale, then swaps the point for a comma.
 */
#include "status/status_line.h"

#include <charconv>
#include <cmath>

namespace vorn::status {

namespace {

// A fixed number of decimals with the Vietnamese decimal comma, whatever the
// process's locale.
std::string Decimal(double value, int decimals) {
  char text[32];
  // Fixed notation with `decimals` digits after the point, e.g. 12.46 with 1 gives "12.5".
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
  std::string out(text, end);
  for (char& c : out) {
    if (c == '.') c = ',';
  }
  return out;
}

std::string Latency(const std::optional<double>& seconds) {
  // A missing or non-finite latency shows as "-".
  if (!seconds || !std::isfinite(*seconds)) return "-";
  const double ms = *seconds * 1000.0;
  // Below 10 ms one decimal is kept (0.00076 s gives "0,8 ms"); below a second whole milliseconds
  // are shown (0.0449 s gives "45 ms"); from a second on, seconds with one decimal.
  if (ms < 10.0) return Decimal(ms, 1) + " ms";
  if (ms < 1000.0) return Decimal(ms, 0) + " ms";
  return Decimal(*seconds, 1) + " s";
}

}  // namespace

std::string StatusLineText(const IntervalFigures& figures) {
  std::string line = "Lượt gọi/giây: ";
  // A non-finite rate is shown as 0,0.
  line += Decimal(std::isfinite(figures.calls_per_second) ? figures.calls_per_second : 0.0, 1);
  line += " | p99: " + Latency(figures.p99_seconds);
  line += " | Kết nối CSDL: " + std::to_string(figures.pool_in_use) + "/" + std::to_string(figures.pool_max);
  line += " | Phiên làm việc: " + std::to_string(figures.sessions_alive);
  return line;
}

}  // namespace vorn::status
