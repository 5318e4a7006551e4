#include "shell/listen_address.h"

#include <boost/asio/ip/address.hpp>

namespace vorn::shell {

std::optional<std::string> ParseListenAddress(const char* value) {
  if (value == nullptr || value[0] == '\0') return std::string(kDefaultListenAddress);
  boost::system::error_code ec;
  const boost::asio::ip::address address = boost::asio::ip::make_address(value, ec);
  if (ec) return std::nullopt;
  // Some systems' parsers also take "127.1" or "127.0.0.1:8181" as IPv4;
  // only the plain dotted form is an address here, as everywhere else.
  if (address.is_v4() && address.to_string() != value) return std::nullopt;
  return std::string(value);
}

std::optional<std::uint16_t> ParseListenPort(const char* value) {
  if (value == nullptr || value[0] == '\0') return 8181;
  unsigned long number = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || number > 65535) return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(*p - '0');
  }
  if (number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

}  // namespace vorn::shell
