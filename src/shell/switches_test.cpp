/*
 * Table tests for ParseCommandSwitches: each case lists arguments and the expected flags, and the
 * joined arguments are traced so that a failing row can be identified.
 */
#include "shell/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::shell {
namespace {

// One row: the arguments, and the install, uninstall and silent flags they should yield.
struct SwitchCase {
  std::vector<std::string> args;
  bool install, uninstall, silent;
};

TEST(ParseCommandSwitches, RecognisesWholeSwitchesAfterDashOrSlashIgnoringCase) {
  // Case and order don't matter, and a switch among other arguments still counts, as the last row
  // shows.
  const std::vector<SwitchCase> cases = {
      {{}, false, false, false},
      {{"/install"}, true, false, false},
      {{"-INSTALL"}, true, false, false},
      {{"/Install"}, true, false, false},
      {{"-uninstall"}, false, true, false},
      {{"/UnInstall", "/silent"}, false, true, true},
      {{"-SILENT", "/INSTALL"}, true, false, true},
      {{"/SILENT"}, false, false, true},
      // Not switches: no prefix, a longer or shorter word, a bare prefix.
      {{"INSTALL"}, false, false, false},
      {{"/INSTALLNOW"}, false, false, false},
      {{"/INSTAL"}, false, false, false},
      {{"--INSTALL"}, false, false, false},
      {{"/"}, false, false, false},
      {{"-"}, false, false, false},
      {{"/ INSTALL"}, false, false, false},
      {{"\\INSTALL"}, false, false, false},
      {{""}, false, false, false},
      {{"foo", "/install", "bar"}, true, false, false},
  };
  for (const SwitchCase& c : cases) {
    std::string joined;
    // Brackets make empty and blank arguments visible in the trace; for example, {"", "/"} becomes
    // "[][/]".
    for (const auto& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    CommandSwitches s = ParseCommandSwitches(c.args);
    EXPECT_EQ(s.install, c.install);
    EXPECT_EQ(s.uninstall, c.uninstall);
    EXPECT_EQ(s.silent, c.silent);
    // ForcesServiceMode is checked against install or uninstall, so silent never changes it.
    EXPECT_EQ(s.ForcesServiceMode(), c.install || c.uninstall);
  }
}

TEST(ParseCommandSwitches, SilentAloneDoesNotForceServiceMode) {
  const std::vector<std::string> args = {"/SILENT"};
  EXPECT_FALSE(ParseCommandSwitches(args).ForcesServiceMode());
}

// Help and version are matched exactly: every case, prefix or suffix variant in the second half
// leaves both unset.
TEST(ParseCommandSwitches, ReadsHelpAndVersionOnlyAsWritten) {
  struct Case {
    std::vector<std::string> args;
    bool help, version;
  };
  // Both flags can be set at once, as {"--version", "-h"} shows; the parser does not choose
  // between them.
  const std::vector<Case> cases = {
      {{"--help"}, true, false},
      {{"-h"}, true, false},
      {{"--version"}, false, true},
      {{"-install", "--help"}, true, false},
      {{"--version", "-h"}, true, true},
      // Other spellings stay ordinary arguments, as before.
      {{"--HELP"}, false, false},
      {{"/h"}, false, false},
      {{"-H"}, false, false},
      {{"-help"}, false, false},
      {{"/help"}, false, false},
      {{"-version"}, false, false},
      {{"help"}, false, false},
      {{"--help=x"}, false, false},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const CommandSwitches s = ParseCommandSwitches(c.args);
    EXPECT_EQ(s.help, c.help);
    EXPECT_EQ(s.version, c.version);
  }
}

}  // namespace
}  // namespace vorn::shell
