#ifndef VORN_SHELL_SERVER_SETTINGS_H_
#define VORN_SHELL_SERVER_SETTINGS_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "server/data_module.h"

namespace vorn::shell {

// The server's bounds an administrator may set in the environment. Each
// parser takes the variable's value (null when it is unset) and gives the
// default for null or "", the value for a valid text, nothing otherwise, so
// that the program can refuse to start on a typing error instead of serving
// with a bound nobody chose. Free functions; no state.

// VORN_MAX_INFLATED: the largest request body once inflated, in bytes, or
// with the suffix K, M or G (units of 1024, either case): "268435456",
// "256M". Default kDefaultMaxInflated; 0 is refused, as is a size past 1 TiB.
[[nodiscard]] std::optional<std::size_t> ParseMaxInflated(const char* value);

// VORN_CALL_LIMIT: how long, in whole seconds, one call's database work may
// run before it is cancelled; 0 for no limit. Default 120; at most 10^7.
[[nodiscard]] std::optional<std::chrono::seconds> ParseCallLimit(const char* value);

// Sets `options`' bounds from VORN_MAX_INFLATED and VORN_CALL_LIMIT. Returns
// "" when both parse, else a line saying which variable is wrong.
[[nodiscard]] std::string ReadBoundsFromEnvironment(TdmdmSrvr::Options& options);

}  // namespace vorn::shell

#endif  // VORN_SHELL_SERVER_SETTINGS_H_
