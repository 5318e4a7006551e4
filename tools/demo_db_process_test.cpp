// vorn-demo-db as an administrator runs it: its options, and a database made
// on the test Firebird server.

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/testing_db.h"

namespace {

namespace fs = std::filesystem;

// The result of one run of the tool. The code stays -1 when the process did not exit normally, for
// example when a signal killed it.
struct Outcome {
  int code = -1;
  std::string out, err;
};

// Wraps `s` in single quotes for the shell, turning each ' into '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The whole file as bytes. A file that cannot be opened gives "".
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs vorn-demo-db with `args` (and `env`, "NAME=value" words, before it).
Outcome RunTool(const std::vector<std::string>& args, const std::string& env = "") {
  // Each run gets its own fresh folder for the redirected stdout and stderr, and the folder is
  // removed before returning.
  char tmpl[] = "/tmp/vorn_demo_db_test.XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  // `env` goes first on the shell line, so it can be either NAME=value assignments or a prefix
  // command such as "env -u FIREBIRD_LOCK".
  std::string cmd = env + " " + Quote(VORN_DEMO_DB_EXE);
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " >" + Quote((dir / "out").string()) + " 2>" + Quote((dir / "err").string());
  const int status = std::system(cmd.c_str());
  Outcome o;
  // std::system returns a wait status, so the exit code has to be extracted with WEXITSTATUS.
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = Slurp(dir / "out");
  o.err = Slurp(dir / "err");
  fs::remove_all(dir);
  return o;
}

TEST(VornDemoDb, AnswersHelpAndRefusesWhatItDoesNotKnow) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out_starts, err;
  };
  // Exit code 64 marks a usage error. An empty `out_starts` means stdout must be entirely empty.
  // "--help" is honoured even after a database name.
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: vorn-demo-db <database>", ""},
      {{"-h"}, 0, "Usage: vorn-demo-db <database>", ""},
      {{"x.fdb", "--help"}, 0, "Usage: vorn-demo-db <database>", ""},
      {{"--force", "x.fdb"}, 64, "", "vorn-demo-db: unknown option --force\n(see vorn-demo-db --help)\n"},
      {{}, 64, "", "vorn-demo-db: no database named\n(see vorn-demo-db --help)\n"},
      {{"a.fdb", "b.fdb"}, 64, "", "vorn-demo-db: one database only\n(see vorn-demo-db --help)\n"},
      {{"host/http:/db/VORN.FDB"}, 64, "",
       "vorn-demo-db: 'host/http:/db/VORN.FDB' is not a database (host/port:/path or a file)\n"},
  };
  // Recorded before the runs so the check below can look for stray files next to the test.
  const fs::path cwd = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const Outcome o = RunTool(c.args);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out.substr(0, c.out_starts.size()), c.out_starts);
    if (c.out_starts.empty()) {
      EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(o.err, c.err);
  }
  // None of them made a file named like an option or a database.
  for (const char* name : {"--help", "-h", "--force", "x.fdb", "a.fdb"}) EXPECT_FALSE(fs::exists(cwd / name)) << name;
}

// The engine's default lock folder belongs to a Firebird server's group once
// one is installed; a database made for the server locks where the server
// will (DATA/lock beside DATA/VORN.FDB), or where FIREBIRD_LOCK says.
TEST(VornDemoDb, MakesALocalDatabaseLockingInTheServersFolder) {
  // Runs the same local creation twice: once with FIREBIRD_LOCK removed from the environment, and
  // once with it pointed at a folder under the test folder.
  struct Case {
    const char* name;
    const char* lock_setting;  // FIREBIRD_LOCK below the test folder; null: unset
    const char* lock_used;     // the folder the engine must have used
  };
  const Case cases[] = {
      {"beside the database", nullptr, "DATA/lock"},
      {"an administrator's folder", "mine", "mine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char tmpl[] = "/tmp/vorn_demo_db_local.XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const std::string env = c.lock_setting != nullptr
                                ? "FIREBIRD_LOCK=" + Quote((dir / c.lock_setting).string())
                                : std::string("env -u FIREBIRD_LOCK");
    // The database lives under a DATA subfolder, so the default lock folder is expected at
    // DATA/lock beside it.
    const Outcome made = RunTool({(dir / "DATA/VORN.FDB").string()}, env);
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_TRUE(fs::exists(dir / "DATA/VORN.FDB"));
    const fs::path used = dir / c.lock_used;
    EXPECT_TRUE(fs::is_directory(used));
    EXPECT_FALSE(fs::is_empty(used)) << "the engine's lock files are there";
    if (c.lock_setting == nullptr) {
      // Only the folder the tool made itself is checked for owner-only (0700) permissions. An
      // administrator's folder keeps whatever permissions it already has.
      EXPECT_EQ(fs::status(used).permissions() & fs::perms::all, fs::perms::owner_all) << "other accounts keep out";
    } else {
      EXPECT_FALSE(fs::exists(dir / "DATA/lock")) << "the administrator's choice stands";
    }
    fs::remove_all(dir);
  }
}

// Needs a reachable Firebird server on this machine. The macro fills `server` or skips the test.
TEST(VornDemoDb, MakesTheDatabaseOnAFirebirdServerOnce) {
  std::string server;
  VORN_REMOTE_SERVER_OR_SKIP(server);
  char tmpl[] = "/tmp/vorn_demo_db_srv.XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  // Opened to every account because the server process, not the test, writes the database file.
  fs::permissions(dir, fs::perms::all);  // the server's own account makes the file
  // The "host/3050:/path" form that ParseDemoDbTarget reads as a server target.
  const std::string target = server + "/3050:" + (dir / "VORN.FDB").string();
  const char* password = std::getenv("VORN_TEST_FB_PASSWORD");
  const std::string env = "VORN_DB_USER=SYSDBA VORN_DB_PASSWORD=" + Quote(password != nullptr ? password : "pinecrest");

  const Outcome made = RunTool({target}, env);
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(made.out, "Created " + target + "\n");
  EXPECT_TRUE(fs::exists(dir / "VORN.FDB")) << "the server is on this machine";
  // Proves the target was not mistaken for a relative local path, which would have made a folder
  // named "<server>/3050:".
  EXPECT_FALSE(fs::exists(fs::current_path() / (server + "/3050:"))) << "no local folder named like the target";

  // A second run on the same target must fail with exit code 1 and a prefixed message, leaving the
  // file in place.
  const Outcome again = RunTool({target}, env);
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("vorn-demo-db: "), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "VORN.FDB")) << "an existing database is left alone";
  fs::remove_all(dir);
}

}  // namespace
