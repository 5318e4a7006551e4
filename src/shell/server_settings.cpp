/*
 * Parses two environment variables into the server's option bounds: a size for inflated data, with
 * an optional binary suffix K, M or G, and a call time limit in seconds. Each parser returns the
 * default for an unset or empty variable and nothing for malformed input.
 * ReadBoundsFromEnvironment writes the options only when both values parse, and otherwise returns
 * the message to show.
 */
#include "shell/server_settings.h"

#include <cstdint>
#include <cstdlib>

#include "pool/das_connection_pool.h"
#include "protocol/server/server_module.h"

namespace vorn::shell {
namespace {

// Decimal digits of `text` up to `end` (exclusive) below `cap`, or nothing.
std::optional<std::uint64_t> Digits(const char* text, const char* end, std::uint64_t cap) {
  if (text == end) return std::nullopt;
  std::uint64_t number = 0;
  for (const char* p = text; p != end; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(*p - '0');
    // Checking after each digit keeps number at or below cap before the next multiply; with caps
    // no larger than 2^40, number*10 stays far below 2^64.
    if (number > cap) return std::nullopt;
  }
  return number;
}

const char* EndOf(const char* text) {
  while (*text != '\0') ++text;
  return text;
}

}  // namespace

std::optional<std::size_t> ParseMaxInflated(const char* value) {
  if (value == nullptr || value[0] == '\0') return kDefaultMaxInflated;
  // 2^40 bytes is the largest size accepted.
  constexpr std::uint64_t kMost = std::uint64_t{1} << 40;
  const char* end = EndOf(value);
  int shift = 0;
  // end[-1] exists because the empty string has already returned.
  switch (end[-1]) {
    case 'k': case 'K': shift = 10; break;
    case 'm': case 'M': shift = 20; break;
    case 'g': case 'G': shift = 30; break;
    default: break;
  }
  if (shift != 0) --end;
  // The cap is shifted so the scaled result stays within 2^40. For "2G", the digits "2" are
  // checked against 1024, giving 2<<30 = 2147483648 bytes; a lone "K" leaves no digits and is
  // rejected.
  const std::optional<std::uint64_t> number = Digits(value, end, kMost >> shift);
  // Zero is not a valid size, with or without a suffix ("0K" is also rejected).
  if (!number || *number == 0) return std::nullopt;
  const std::uint64_t bytes = *number << shift;
  if (bytes > SIZE_MAX) return std::nullopt;  // a 32-bit build
  return static_cast<std::size_t>(bytes);
}

std::optional<std::chrono::seconds> ParseCallLimit(const char* value) {
  if (value == nullptr || value[0] == '\0') {
    return std::chrono::duration_cast<std::chrono::seconds>(TDASConnectionPool::kCallLimit);
  }
  // Zero is accepted here and means no limit.
  const std::optional<std::uint64_t> number = Digits(value, EndOf(value), 10'000'000);
  if (!number) return std::nullopt;
  return std::chrono::seconds(static_cast<std::int64_t>(*number));
}

std::string ReadBoundsFromEnvironment(TdmdmSrvr::Options& options) {
  const std::optional<std::size_t> inflated = ParseMaxInflated(std::getenv("VORN_MAX_INFLATED"));
  if (!inflated) return "VORN_MAX_INFLATED is not a size in bytes (a whole number, or with K, M or G)";
  const std::optional<std::chrono::seconds> limit = ParseCallLimit(std::getenv("VORN_CALL_LIMIT"));
  if (!limit) return "VORN_CALL_LIMIT is not a number of seconds (0 for no limit)";
  // Assigned only after both values parse, so a failure leaves options unchanged.
  options.max_inflated_bytes = *inflated;
  options.call_limit = *limit;
  // An empty string means success.
  return "";
}

}  // namespace vorn::shell
