/*
 * Formats a double for the metrics text: NaN and the infinities by name, and other values by
 * std::to_chars.
 */
#include "figures/number_text.h"

#include <charconv>
#include <cmath>

namespace vorn::figures {

std::string NumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

}  // namespace vorn::figures
