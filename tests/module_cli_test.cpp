// vorn-call run as a program against the server module on loopback.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "module_test_server.h"

namespace vorn::e2e {
namespace {

// `exit_code` stays -1 unless the program exited normally.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs vorn-call with `args` (already shell-quoted) and `input` on stdin.
Outcome RunCli(const std::string& args, const std::string& input = "") {
  // mkdtemp rewrites the XXXXXX part in place, so the template must be a writable char array, not
  // a literal pointer.
  char dir_template[] = "/tmp/vorn_cli_XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  {
    // The temporary stream is closed at the end of this scope, so the input is flushed to the file
    // before the command reads it.
    std::ofstream(dir + "/in", std::ios::binary) << input;
  }
  const std::string cmd = std::string(VORN_CALL_PATH) + " " + args + " <" + dir + "/in >" + dir +
                          "/out 2>" + dir + "/err";
  // stdout and stderr go to separate files in the same directory, so each stream can be checked on
  // its own.
  const int status = std::system(cmd.c_str());
  Outcome o;
  // WEXITSTATUS is only meaningful when WIFEXITED holds. A run killed by a signal reports -1.
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = Slurp(dir + "/out");
  o.err = Slurp(dir + "/err");
  std::system(("rm -rf " + dir).c_str());
  return o;
}

class ModuleCliTest : public ::testing::Test {
 protected:
  // The trailing space lets the test's own arguments be appended directly.
  std::string Port() { return "-p " + std::to_string(server_.port()) + " "; }
  ModuleServer server_;
};

TEST_F(ModuleCliTest, CallsAndExitCodes) {
  struct Case {
    const char* name;
    std::string args;
    int exit_code;
    std::string out;
    std::string err_part;
  };
  // Exit codes as expected here: 0 for success, 1 when a result is an exception, 2 for an HTTP
  // refusal, 64 for a bad parameter. Calls joined by "+" travel in one request, and their outputs
  // are separated by a blank line.
  const Case cases[] = {
      {"one call", "inc n:=4", 0, "5\n", ""},
      {"two calls in one request", "inc n:=1 + inc n:=L:9", 0, "2\n\n10\n", ""},
      {"compressed both ways", "-z text len:=300 + inc", 0, std::string(300, 'a') + "\n\n1\n", ""},
      {"value code output", "-c inc n:=2", 0, "I=3;\n", ""},
      {"exception value", "inc + fail", 1, "1\n", "error: Mật khẩu không đúng"},
      {"unknown session", "-s NOPE inc", 2, "", "HTTP 410 Session not found"},
      {"a refusal is a status", "-a START inc", 2, "", "HTTP 410 Session not initialized."},
      {"bad parameter", "inc n:=abc", 64, "", "not a typed value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunCli(Port() + c.args);
    EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
    EXPECT_EQ(o.out, c.out);
    if (!c.err_part.empty()) {
      EXPECT_NE(o.err.find(c.err_part), std::string::npos) << o.err;
    }
  }
}

TEST_F(ModuleCliTest, SessionIdIsPrintedAndReusable) {
  Outcome o = RunCli(Port() + "-s NEW setwho who=AN");
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, "true\n");
  const auto at = o.err.find("session: ");
  ASSERT_NE(at, std::string::npos) << o.err;
  // The session id is the 32 characters that follow "session: " on stderr.
  const std::string id = o.err.substr(at + 9, 32);
  // The second run has to wait until the first run's session is released, or that session would
  // still be held.
  ASSERT_TRUE(server_.WaitSessionsReleased());
  o = RunCli(Port() + "-s " + id + " who");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, "AN\n");
}

TEST_F(ModuleCliTest, RawMode) {
  // "--raw -" reads the request from stdin and writes the reply as received, with no trailing
  // newline.
  Outcome o = RunCli(Port() + "--raw -", "I=5;FC=inc;RE=1;n:I=1;");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, "I=5;I=2;");
}

TEST_F(ModuleCliTest, NoServer) {
  // Port 1 on loopback: nothing listens there in the test environment.
  Outcome o = RunCli("-p 1 inc");
  // Exit code 3 means no connection could be made.
  EXPECT_EQ(o.exit_code, 3);
  EXPECT_NE(o.err.find("can not connect"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace vorn::e2e
