/*
 * Checks ParseDemoDbTarget against a table of arguments, each with whether it is accepted and, if
 * so, the server and path it must split into. Only accepted cases have their fields compared.
 */
#include "tools/demo_db_target.h"

#include <gtest/gtest.h>

namespace vorn::cli {
namespace {

TEST(ParseDemoDbTarget, ServerFormsAndLocalPaths) {
  struct Case {
    const char* arg;
    bool valid;
    const char* server;
    const char* path;
  };
  // A leading '/' or '.' makes any argument local, so "./a:/b" and "/3050:/srv/VORN.FDB" stay
  // whole paths. "odd:name.fdb" is local because its colon is not followed by '/'. "http" fails as
  // a port because it is not digits, 70000 because it is above 65535, and "[]" because the host is
  // empty brackets.
  const Case cases[] = {
      {"/opt/vorn-server/DATA/VORN.FDB", true, "", "/opt/vorn-server/DATA/VORN.FDB"},
      {"DATA/VORN.FDB", true, "", "DATA/VORN.FDB"},
      {"./a:/b", true, "", "./a:/b"},
      {"odd:name.fdb", true, "", "odd:name.fdb"},
      {"localhost:/srv/db/VORN.FDB", true, "localhost", "/srv/db/VORN.FDB"},
      {"127.0.0.1/3050:/srv/db/VORN.FDB", true, "127.0.0.1/3050", "/srv/db/VORN.FDB"},
      {"db.lan/3051:/srv/VORN.FDB", true, "db.lan/3051", "/srv/VORN.FDB"},
      {"[::1]/3050:/srv/VORN.FDB", true, "[::1]/3050", "/srv/VORN.FDB"},
      {"[::1]:/srv/VORN.FDB", true, "[::1]", "/srv/VORN.FDB"},
      {"host/http:/srv/VORN.FDB", false, "", ""},
      {"host/70000:/srv/VORN.FDB", false, "", ""},
      {"/3050:/srv/VORN.FDB", true, "", "/3050:/srv/VORN.FDB"},
      {"[]/3050:/srv/VORN.FDB", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const std::optional<DemoDbTarget> target = ParseDemoDbTarget(c.arg);
    // ASSERT stops this case here, so the dereferences below never touch an empty optional.
    ASSERT_EQ(target.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(target->server, c.server);
    EXPECT_EQ(target->path, c.path);
  }
}

}  // namespace
}  // namespace vorn::cli
