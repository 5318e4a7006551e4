/*
 * Checks ParseAdminPort's defaults, accepted values and refusals from a table, and checks that
 * port 0 starts no listener.
 */
#include "shell/admin_port.h"

#include <gtest/gtest.h>

namespace vorn::shell {
namespace {

TEST(ParseAdminPortTest, DefaultsValuesAndRefusals) {
  const struct {
    const char* bind;
    const char* port;
    bool ok;
    std::string address;
    // For rows with ok false, the address and port columns are not checked.
    std::uint16_t want_port;
  } cases[] = {
      {nullptr, nullptr, true, "127.0.0.1", 9181},
      {"", "", true, "127.0.0.1", 9181},
      {"0.0.0.0", "0", true, "0.0.0.0", 0},  // 0: no admin listener
      {"::1", "9999", true, "::1", 9999},
      {"localhost", "9181", false, "", 0},  // a host name is not an address
      {nullptr, "x", false, "", 0},
      {nullptr, "70000", false, "", 0},
      {nullptr, "-1", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bind ? c.bind : "<unset>") + " " + (c.port ? c.port : "<unset>"));
    const std::optional<AdminPortSetting> got = ParseAdminPort(c.bind, c.port);
    // ASSERT ends the test at the first row whose success differs, so the field checks below never
    // read an empty optional.
    ASSERT_EQ(got.has_value(), c.ok);
    if (!got) continue;
    EXPECT_EQ(got->address, c.address);
    EXPECT_EQ(got->port, c.want_port);
  }
}

TEST(StartAdminPortTest, PortZeroStartsNothing) {
  // Port 0 returns before any route is built or any socket is opened, so this test needs no
  // network.
  EXPECT_EQ(StartAdminPort(AdminPortSetting{"127.0.0.1", 0}), nullptr);
}

}  // namespace
}  // namespace vorn::shell
