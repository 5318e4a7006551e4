#ifndef VORN_SHELL_LISTEN_ADDRESS_H_
#define VORN_SHELL_LISTEN_ADDRESS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace vorn::shell {

// Where the listener binds when VORN_BIND is unset or empty: every IPv4
// address.
inline constexpr char kDefaultListenAddress[] = "0.0.0.0";

// The listening address given as VORN_BIND's value (`value` null when the
// variable is unset): the default for null or "", the value itself when it is
// a numeric IPv4 or IPv6 address, nothing otherwise (a host name is refused:
// which address it names is not for the listener to guess).
[[nodiscard]] std::optional<std::string> ParseListenAddress(const char* value);

// The listening port given as VORN_PORT's value (`value` null when the
// variable is unset; tests set it to run several servers at once): 8181 for
// null or "", the number for a decimal port, nothing otherwise.
[[nodiscard]] std::optional<std::uint16_t> ParseListenPort(const char* value);

}  // namespace vorn::shell

#endif  // VORN_SHELL_LISTEN_ADDRESS_H_
