// "getid" across crashes: VORNSERVER runs as a child process, draws values,
// and then either the program (embedded engine) or its Firebird server is
// killed with SIGKILL. No value answered before the crash may be answered
// again after it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/db_connection.h"
#include "db/db_sql.h"

#include "shell/app/loopback_test_support.h"

namespace {

using vorn::shell::testing::FreePort;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bounds both the wait for the program to listen and each socket read, so a hung server fails a
// test instead of blocking it.
constexpr std::chrono::seconds kDeadline{60};
// 17 draws by each of 4 clients give 68 values, which the tests require to be all distinct.
constexpr int kDrawsBeforeTheCrash = 17;  // by each client
constexpr int kClients = 4;

// The root of the source tree, used to find scripts/firebird-server.sh.
const fs::path kSourceRoot = VORN_SOURCE_DIR;

int ConnectTo(int port) {
  const int fd = vorn::shell::testing::ConnectTo(port);
  if (fd < 0) return -1;
  // SO_RCVTIMEO makes a read that sees no data for kDeadline fail, which ends GetId's read loop.
  timeval limit{static_cast<time_t>(kDeadline.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// One "getid" of sequence S over HTTP: the value, or nothing when the call
// failed (the reply is kept in `reply`).
std::optional<long long> GetId(int port, std::string& reply) {
  const std::string body = "FC=getid;RE=1;seqname:T=1\"S\";";
  // "Connection: close" lets the server close the socket after the reply, so reading until EOF
  // collects exactly one reply.
  const std::string request = "POST /biolife HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  reply.clear();
  const int fd = ConnectTo(port);
  if (fd < 0) {
    reply = "<cannot connect>";
    return std::nullopt;
  }
  (void)!write(fd, request.data(), request.size());
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
  close(fd);
  std::smatch m;
  static const std::regex value(R"(\r\n\r\n[LIJ]=(-?\d+);$)");
  if (!std::regex_search(reply, m, value)) return std::nullopt;
  return std::stoll(m[1]);
}

// VORNSERVER in a folder of its own, started and killed at will.
class Program {
 public:
  Program() {
    std::string tmpl = (fs::temp_directory_path() / "vorn_getid_crash_XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs the writable buffer of `tmpl`.
    dir_ = mkdtemp(tmpl.data());
    fs::permissions(dir_, fs::perms::all);  // a Firebird server may run as another user
    // The tests put the database folder and server.txt into this same folder beside the copy.
    fs::copy_file(VORN_SERVER_EXE, dir_ / "VORNSERVER");
  }
  ~Program() {
    // Kills and reaps a program that is still running; after an earlier Stop this does nothing.
    Stop(SIGKILL);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  [[nodiscard]] const fs::path& Dir() const { return dir_; }
  [[nodiscard]] int port() const { return port_; }

  // Starts the program and waits until it listens; false when it does not.
  bool Start() {
    // Each Start asks for a port again, so callers must read port() after every Start.
    port_ = FreePort();
    pid_ = fork();
    if (pid_ == 0) {
      // In the child: standard streams go to /dev/null, and the signal mask inherited across fork
      // and exec is cleared so that SIGTERM from Stop can reach the program.
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("INVOCATION_ID");
      // The program listens on this port, which the parent then polls.
      setenv("VORN_PORT", std::to_string(port_).c_str(), 1);
      const char* password = std::getenv("VORN_TEST_FB_PASSWORD");  // the private server's
      // The password is passed on only when it is set and not empty.
      if (password != nullptr && *password != '\0') setenv("VORN_DB_PASSWORD", password, 1);
      const std::string prog = (dir_ / "VORNSERVER").string();
      execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit skips the test process's exit handlers in the child.
      _exit(127);
    }
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
      const int fd = ConnectTo(port_);
      if (fd >= 0) {
        close(fd);
        return true;
      }
      // A child that has already exited, for example with 127 after a failed exec, is reaped here
      // and Start reports false.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On timeout pid_ stays set, so the destructor still kills the child.
    return false;
  }

  void Stop(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    // Waiting reaps the child, and the reset of pid_ makes a second Stop harmless.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  fs::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A Firebird server of the test's own (scripts/firebird-server.sh), which
// the test may kill.
class PrivateFirebird {
 public:
  // The port is chosen once and kept across "kill9" and "start", so the server.txt written by the
  // test stays valid.
  PrivateFirebird() : port_(FreePort()) {
    std::string tmpl = (fs::temp_directory_path() / "vorn_private_fb_XXXXXX").string();
    state_ = mkdtemp(tmpl.data());
  }
  ~PrivateFirebird() {
    (void)Run("stop");
    std::error_code ec;
    fs::remove_all(state_, ec);
  }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] bool Run(const std::string& action) const {
    // Each run overwrites script.out with the script's stdout and stderr, so ScriptOutput shows
    // the last action; std::system gives 0 only when the command succeeds.
    const std::string cmd = "VORN_TEST_FB_PORT=" + std::to_string(port_) + " VORN_TEST_FB_STATE='" +
                            state_.string() + "' '" +
                            (kSourceRoot / "scripts" / "firebird-server.sh").string() + "' " + action +
                            " >'" + state_.string() + "/script.out' 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  [[nodiscard]] std::string ScriptOutput() const {
    std::ifstream in(state_ / "script.out");
    // A missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  int port_;
  fs::path state_;
};

// A database with the sequence S, made with the embedded engine and left
// detached.
void MakeDatabase(const fs::path& file) {
  vorn::db::TDbConnectionParams p;
  p.client_library = "/nonexistent/libfbclient.so";  // the system's
  p.database = file.string();
  p.user_name = "SYSDBA";
  vorn::db::TDbConnection c(p);
  c.CreateDatabase();
  vorn::db::TDbSQL s;
  s.SetConnection(&c);
  s.SetSQL(u"create sequence S");
  // The commit makes the sequence part of the file before the database is detached and handed to
  // the program.
  s.Execute();
  c.Commit();
  s.SetConnection(nullptr);
  c.Disconnect();
  // Read and write for everyone, so a Firebird server running as another user can open the file.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
}

// Draws until a call succeeds, at most `attempts` calls: the first calls
// after a crash of the server may meet the broken connection.
std::optional<long long> DrawAfterCrash(int port, int attempts, std::string& reply) {
  // Returns the first successful draw; `reply` keeps the last failed reply for the message.
  for (int i = 0; i < attempts; ++i) {
    if (auto v = GetId(port, reply)) return v;
  }
  return std::nullopt;
}

void ExpectFreshValues(int port, const std::set<long long>& answered) {
  std::string reply;
  const std::optional<long long> first = DrawAfterCrash(port, 5, reply);
  ASSERT_TRUE(first) << reply;
  // `answered` holds 68 values by the earlier ASSERT, and rbegin of the ordered set is the largest
  // of them.
  const long long highest = *answered.rbegin();
  EXPECT_GT(*first, highest) << "a value answered before the crash was answered again";
  // Three further draws must also avoid every value answered before the crash.
  for (int i = 0; i < 3; ++i) {
    const std::optional<long long> v = GetId(port, reply);
    ASSERT_TRUE(v) << reply;
    EXPECT_EQ(answered.count(*v), 0u) << *v;
  }
}

// Draws from several clients at once, so that calls also share a commit.
std::set<long long> DrawBeforeTheCrash(int port) {
  std::vector<std::vector<long long>> drawn(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // Each thread writes only its own vector, so no lock is needed; `c` is captured by value and
    // everything else by reference until the join.
    clients.emplace_back([&, c] {
      std::string reply;
      for (int i = 0; i < kDrawsBeforeTheCrash; ++i) {
        const std::optional<long long> v = GetId(port, reply);
        EXPECT_TRUE(v) << reply;
        if (v) drawn[static_cast<std::size_t>(c)].push_back(*v);
      }
    });
  }
  for (std::thread& t : clients) t.join();
  std::set<long long> answered;
  for (const auto& values : drawn) {
    // insert returns false for a duplicate, which flags one value handed to two clients.
    for (long long v : values) EXPECT_TRUE(answered.insert(v).second) << v;
  }
  return answered;
}

TEST(GetIdAcrossCrashes, EmbeddedValuesAreNotAnsweredAgainAfterTheProgramIsKilled) {
  Program program;
  fs::create_directory(program.Dir() / "DATA");
  MakeDatabase(program.Dir() / "DATA" / "VORN.FDB");
  ASSERT_TRUE(program.Start());
  const std::set<long long> answered = DrawBeforeTheCrash(program.port());
  ASSERT_EQ(answered.size(), static_cast<std::size_t>(kClients * kDrawsBeforeTheCrash));
  // SIGKILL gives the program no chance to shut down before the restart.
  program.Stop(SIGKILL);

  ASSERT_TRUE(program.Start());
  ExpectFreshValues(program.port(), answered);
  // SIGTERM stops it in an orderly way at the end.
  program.Stop(SIGTERM);
}

TEST(GetIdAcrossCrashes, RemoteValuesAreNotAnsweredAgainAfterTheServerIsKilled) {
  PrivateFirebird firebird;
  if (!firebird.Run("start")) {
    const char* ci = std::getenv("CI");
    // On CI a missing private server fails the test; elsewhere it is skipped.
    if (ci != nullptr && std::string(ci) == "true") {
      FAIL() << "cannot start a private Firebird server: " << firebird.ScriptOutput();
    }
    GTEST_SKIP() << "no private Firebird server here: " << firebird.ScriptOutput();
  }
  Program program;
  fs::create_directory(program.Dir() / "db");
  fs::permissions(program.Dir() / "db", fs::perms::all);
  MakeDatabase(program.Dir() / "db" / "VORN.FDB");
  // Points the program at the private server's address and port and at the database folder.
  std::ofstream(program.Dir() / "server.txt")
      << "SERVERIP:127.0.0.1/" << firebird.port() << "\nSERVERPATH:" << (program.Dir() / "db").string()
      << "\n";
  ASSERT_TRUE(program.Start());
  const std::set<long long> answered = DrawBeforeTheCrash(program.port());
  ASSERT_EQ(answered.size(), static_cast<std::size_t>(kClients * kDrawsBeforeTheCrash));

  // The program keeps running through the server's kill and restart, so its first calls may meet
  // the broken connection, which DrawAfterCrash absorbs.
  ASSERT_TRUE(firebird.Run("kill9")) << firebird.ScriptOutput();
  ASSERT_TRUE(firebird.Run("start")) << firebird.ScriptOutput();
  ExpectFreshValues(program.port(), answered);
  program.Stop(SIGTERM);
}

}  // namespace
