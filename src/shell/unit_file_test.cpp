/*
 * Tests the unit-file text builders and the systemd manager on a temporary root with the bus off.
 * They cover the exact generated text, quoting and escaping, description rewrites, exclusive
 * create, delete and the booted check. One test compares the output with the packaged unit, and
 * another runs systemd-analyze on a generated file when that tool is installed.
 */
#include "shell/unit_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/systemd_service_manager.h"
#include "shell/vorn_service.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes, for exact comparisons.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary folder removed with the fixture.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, hence the writable copy in tmpl.
    std::string tmpl = (fs::temp_directory_path() / "vorn_shell_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Uses the error_code overload, so cleanup never throws from the destructor.
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The Debian package ships the unit that -install writes for the program in
// /opt/vorn-server, with the service's own account added.
TEST(PackagedUnit, IsTheInstalledUnitRunAsVorn) {
  std::string expected = WithDescription(UnitFileText(TVORN_SERVER::Settings("/opt/vorn-server/VORNSERVER")),
                                         kServiceDescription);
  // User and Group go right after the timeout line; that is the only difference the packaged file
  // may have.
  const std::string after = "TimeoutStartSec=5\n";
  const std::size_t at = expected.find(after);
  ASSERT_NE(at, std::string::npos) << expected;
  expected.insert(at + after.size(), "User=vorn\nGroup=vorn\n");
  EXPECT_EQ(ReadFile(fs::path(VORN_SOURCE_DIR) / "deploy/debian/VORN_SERVER.service"), expected);
}

TEST(ExecStartWord, QuotesPathsWithBlanksAndEscapesWhatSystemdInterprets) {
  struct Case {
    const char* path;
    const char* word;
  };
  // Only blanks, quotes and backslashes cause quoting; '%' and '$' are doubled without it.
  const std::vector<Case> cases = {
      {"/opt/vorn/VORNSERVER", "/opt/vorn/VORNSERVER"},
      {"/opt/vorn server/VORNSERVER", "\"/opt/vorn server/VORNSERVER\""},
      {"/opt/100%/VORNSERVER", "/opt/100%%/VORNSERVER"},
      {"/opt/$HOME/VORNSERVER", "/opt/$$HOME/VORNSERVER"},
      {"/opt/a\"b/VORNSERVER", "\"/opt/a\\\"b/VORNSERVER\""},
      {"/opt/a\\b/VORNSERVER", "\"/opt/a\\\\b/VORNSERVER\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExecStartWord(c.path), c.word);
  }
}

TEST(UnitFileText, HoldsTheServiceSettings) {
  // The blank in the path makes ExecStart quoted, and TimeoutStartSec is the wait hint rounded up
  // to whole seconds, with a minimum of 1.
  const std::string text = UnitFileText(TVORN_SERVER::Settings("/srv/vorn app/VORNSERVER"));
  EXPECT_EQ(text,
            "[Unit]\n"
            "Description=VORN_Server\n"
            "After=firebird3.0.service\n"
            "Wants=firebird3.0.service\n"
            "\n[Service]\n"
            "Type=notify\n"
            "ExecStart=\"/srv/vorn app/VORNSERVER\"\n"
            "WatchdogSec=60\n"
            "TimeoutStartSec=5\n"
            "Restart=on-failure\n"
            "RestartSec=5\n"
            "RestartPreventExitStatus=78\n"
            "\n[Install]\n"
            "WantedBy=multi-user.target\n");
}

TEST(UnitFileText, RefusesLineBreaksThatWouldAddSettings) {
  // A newline would add an ExecStartPre= setting, so it must throw; a carriage return in the
  // display name is refused too.
  ServiceSettings s = TVORN_SERVER::Settings("/srv/x\nExecStartPre=/bin/evil");
  EXPECT_THROW((void)UnitFileText(s), ServiceError);
  s = TVORN_SERVER::Settings("/srv/x");
  s.display_name = "A\rB";
  EXPECT_THROW((void)UnitFileText(s), ServiceError);
  EXPECT_THROW((void)WithDescription("[Unit]\n", "a\nb"), ServiceError);
}

TEST(WithDescription, ReplacesOrAddsTheUnitSectionsDescription) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  // The third case shows that only the [Unit] section's Description= is replaced; the fourth
  // prepends a [Unit] section followed by a blank line.
  const std::vector<Case> cases = {
      {"replaced", "[Unit]\nDescription=VORN_Server\n\n[Service]\nType=notify\n",
       "[Unit]\nDescription=VORN SERVER\n\n[Service]\nType=notify\n"},
      {"added to a section without one", "[Unit]\n\n[Service]\nType=notify\n",
       "[Unit]\nDescription=VORN SERVER\n\n[Service]\nType=notify\n"},
      {"other sections keep theirs", "[Service]\nDescription=x\n[Unit]\nDescription=old\n",
       "[Service]\nDescription=x\n[Unit]\nDescription=VORN SERVER\n"},
      {"no unit section", "[Service]\nType=notify\n",
       "[Unit]\nDescription=VORN SERVER\n\n[Service]\nType=notify\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case passes "VORN SERVER." and expects the final full stop to be dropped.
    EXPECT_EQ(WithDescription(c.before, "VORN SERVER."), c.after);
  }
  // The '%' is doubled because Description= resolves specifiers.
  EXPECT_EQ(WithDescription("[Unit]\nDescription=a\n", "50% done"), "[Unit]\nDescription=50%% done\n");
  // The journal writes "Started VORN SERVER.", not "VORN SERVER..".
  EXPECT_EQ(WithDescription("[Unit]\n", "Done..."), "[Unit]\nDescription=Done\n");
}

// A service manager on a temporary root, booted, without the bus.
class SystemdManagerTest : public ::testing::Test {
 protected:
  // The root and the booted marker are both the temporary folder, which exists as a directory, so
  // RequireBooted passes.
  SystemdManagerTest() : manager_(Options(root_.path(), root_.path())) {}

  static SystemdServiceManager::Options Options(const fs::path& root, const fs::path& marker) {
    SystemdServiceManager::Options o;
    o.root = root.string();
    o.booted_marker = marker.string();
    // With the bus off, the manager only touches files.
    o.use_bus = false;
    return o;
  }

  // The path that UnitFilePath should produce for VORN_SERVER under the temporary root.
  fs::path UnitPath() const { return root_.path() / "etc/systemd/system/VORN_SERVER.service"; }

  TempDir root_;
  SystemdServiceManager manager_;
};

TEST_F(SystemdManagerTest, CreateWritesTheUnitAndASecondCreateLeavesItUntouched) {
  manager_.CreateService(TVORN_SERVER::Settings("/opt/vorn/VORNSERVER"));
  ASSERT_TRUE(fs::exists(UnitPath()));
  EXPECT_EQ(manager_.UnitFilePath("VORN_SERVER"), UnitPath().string());
  const std::string first = ReadFile(UnitPath());
  EXPECT_NE(first.find("ExecStart=/opt/vorn/VORNSERVER\n"), std::string::npos);

  try {
    manager_.CreateService(TVORN_SERVER::Settings("/elsewhere/VORNSERVER"));
    FAIL() << "a second install must fail";
  } catch (const ServiceError& e) {
    // O_EXCL makes the second open fail with EEXIST, whose strerror text is expected, and the file
    // must keep its first contents.
    EXPECT_STREQ(e.what(), "File exists");
  }
  EXPECT_EQ(ReadFile(UnitPath()), first);
}

TEST_F(SystemdManagerTest, SetDescriptionRewritesAnExistingUnitOnly) {
  // Before any create there is no file, and SetDescription must not make one.
  EXPECT_FALSE(manager_.SetDescription("VORN_SERVER", "VORN SERVER."));
  EXPECT_FALSE(fs::exists(UnitPath()));

  manager_.CreateService(TVORN_SERVER::Settings("/opt/vorn/VORNSERVER"));
  EXPECT_TRUE(manager_.SetDescription("VORN_SERVER", "VORN SERVER."));
  const std::string text = ReadFile(UnitPath());
  EXPECT_NE(text.find("Description=VORN SERVER\n"), std::string::npos);
  EXPECT_EQ(text.find("VORN_Server"), std::string::npos);
  // The atomic rewrite renames its temporary copy away, leaving no .tmp file behind.
  EXPECT_FALSE(fs::exists(UnitPath().string() + ".tmp"));
}

TEST_F(SystemdManagerTest, DeleteRemovesTheUnitAndFailsWhenThereIsNone) {
  manager_.CreateService(TVORN_SERVER::Settings("/opt/vorn/VORNSERVER"));
  manager_.DeleteService("VORN_SERVER");
  EXPECT_FALSE(fs::exists(UnitPath()));
  try {
    manager_.DeleteService("VORN_SERVER");
    FAIL() << "removing a missing service must fail";
  } catch (const ServiceError& e) {
    // The second delete stops at the existence check with ENOENT's text.
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
}

TEST_F(SystemdManagerTest, WithoutSystemdRunningNothingIsWritten) {
  // A marker path that does not exist stands for a system not booted with systemd.
  SystemdServiceManager manager(Options(root_.path(), root_.path() / "no-such-marker"));
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step == 0 ? "install" : "uninstall");
    try {
      if (step == 0) {
        manager.CreateService(TVORN_SERVER::Settings("/opt/vorn/VORNSERVER"));
      } else {
        manager.DeleteService("VORN_SERVER");
      }
      FAIL() << "must fail without systemd";
    } catch (const ServiceError& e) {
      EXPECT_STREQ(e.what(), SystemdServiceManager::kNotBootedText);
    }
  }
  // RequireBooted runs first in both calls, so no unit file appears.
  EXPECT_FALSE(fs::exists(UnitPath()));
}

TEST_F(SystemdManagerTest, TheModeTestNeedsAnInvocationId) {
  // Outside a systemd service there is no invocation ID: desktop mode
  // without asking the bus.
  const char* saved = std::getenv("INVOCATION_ID");
  std::string keep = saved != nullptr ? saved : "";
  // Cleared so that the check returns before any bus call, then restored for later tests.
  unsetenv("INVOCATION_ID");
  EXPECT_FALSE(manager_.IsStartingThisProcess("VORN_SERVER"));
  if (saved != nullptr) setenv("INVOCATION_ID", keep.c_str(), 1);
}

// systemd's own checker reads the unit the way systemd will.
TEST_F(SystemdManagerTest, GeneratedUnitPassesSystemdAnalyzeVerify) {
  const char* analyze = "/usr/bin/systemd-analyze";
  if (access(analyze, X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  // A program in a folder with a blank, so that the quoting is checked too.
  const fs::path program_dir = root_.path() / "vorn app";
  fs::create_directories(program_dir);
  const fs::path program = program_dir / "VORNSERVER";
  // A real executable is copied from /bin/true, so the ExecStart program exists and can be run.
  fs::copy_file("/bin/true", program);
  manager_.CreateService(TVORN_SERVER::Settings(program.string()));
  ASSERT_TRUE(manager_.SetDescription("VORN_SERVER", "VORN SERVER."));

  // The path is single-quoted for the shell, and stderr is merged so that any warning shows up in
  // the output.
  const std::string cmd = std::string(analyze) + " verify --man=no '" + UnitPath().string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) output += buf;
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // A zero exit and empty output are both required, so warnings fail the test too.
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace vorn::shell
