#include "shell/listen_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::shell {
namespace {

TEST(ParseListenAddress, TakesNumericAddressesAndDefaultsToEveryIpv4Address) {
  struct Case {
    const char* value;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {nullptr, "0.0.0.0"},
      {"", "0.0.0.0"},
      {"127.0.0.1", "127.0.0.1"},
      {"192.168.1.10", "192.168.1.10"},
      {"::", "::"},
      {"::1", "::1"},
      {"localhost", std::nullopt},
      {"127.0.0.1:8181", std::nullopt},
      {" 127.0.0.1", std::nullopt},
      {"256.0.0.1", std::nullopt},
      {"127.1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "<unset>" : c.value);
    EXPECT_EQ(ParseListenAddress(c.value), c.expected);
  }
}

}  // namespace
}  // namespace vorn::shell
