#include "shell/listen_address.h"

#include <boost/asio/ip/address.hpp>

namespace vorn::shell {

std::optional<std::string> ParseListenAddress(const char* value) {
  if (value == nullptr || value[0] == '\0') return std::string(kDefaultListenAddress);
  boost::system::error_code ec;
  (void)boost::asio::ip::make_address(value, ec);
  if (ec) return std::nullopt;
  return std::string(value);
}

}  // namespace vorn::shell
