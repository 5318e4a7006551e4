/*
 * Table-driven checks of ParseListenAddress and ParseListenPort. Unset and empty values give the
 * defaults, exact numeric forms pass through unchanged, and leading spaces, host names, shorthand
 * IPv4, an attached port, non-digits and out-of-range numbers give nothing.
 */
#include "shell/listen_address.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    // Null is shown as <unset> in the trace, matching the case of an unset variable.
    SCOPED_TRACE(c.value == nullptr ? "<unset>" : c.value);
    EXPECT_EQ(ParseListenAddress(c.value), c.expected);
  }
}

TEST(ParseListenPort, TakesADecimalPortAndDefaultsTo8181) {
  struct Case {
    const char* value;
    std::optional<std::uint16_t> expected;
  };
  // 65535 is the largest accepted port. The long digit run fails inside the loop: after six digits
  // the number is already past 65535, so it returns before the value can overflow.
  const std::vector<Case> cases = {
      {nullptr, 8181},       {"", 8181},           {"0", 0},
      {"28181", 28181},      {"65535", 65535},     {"65536", std::nullopt},
      {"99999999999", std::nullopt},               {"-1", std::nullopt},
      {"http", std::nullopt}, {" 80", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "<unset>" : c.value);
    EXPECT_EQ(ParseListenPort(c.value), c.expected);
  }
}

}  // namespace
}  // namespace vorn::shell
