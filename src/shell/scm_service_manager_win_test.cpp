#include <gtest/gtest.h>

#include "shell/scm_service_manager.h"

namespace vorn::shell {
namespace {

TEST(ScmServiceManager, CommandLineQuotesAPathWithABlank) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\VORN\\VORNSERVER.exe", "C:\\VORN\\VORNSERVER.exe"},
      {"C:\\Program Files\\VORN\\VORNSERVER.exe", "\"C:\\Program Files\\VORN\\VORNSERVER.exe\""},
      {"\\\\server\\share\\máy chủ\\VORNSERVER.exe", "\"\\\\server\\share\\máy chủ\\VORNSERVER.exe\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ScmServiceManager::CommandLine(c.path), c.expected);
  }
}

TEST(ScmServiceManager, AServiceThatIsNotInstalledIsNotStartingThisProcess) {
  ScmServiceManager manager;
  EXPECT_FALSE(manager.IsStartingThisProcess("VORN_NO_SUCH_SERVICE"));
}

}  // namespace
}  // namespace vorn::shell
