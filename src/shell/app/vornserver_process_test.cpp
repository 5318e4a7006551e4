// Runs the real VORNSERVER as a child process in desktop mode without a
// display (the console monitor) and in its install/uninstall runs.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "shell/app/loopback_test_support.h"

namespace {

using vorn::shell::testing::ConnectTo;
using vorn::shell::testing::FreePort;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: the machine may be loaded; a healthy run answers at once.
constexpr std::chrono::seconds kDeadline{60};

// VORNSERVER copied into a temporary folder, so that its server.txt and LOG
// folder are the test's own.
class ProgramCopy {
 public:
  // mkdtemp replaces the trailing XXXXXX in place and makes the folder, so each ProgramCopy gets
  // its own directory; the program is copied in under the fixed name VORNSERVER.
  ProgramCopy() {
    std::string tmpl = (fs::temp_directory_path() / "vorn_app_XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    fs::copy_file(VORN_SERVER_EXE, dir_ / "VORNSERVER");
  }
  // The error_code overload keeps the destructor from throwing when the folder cannot be removed.
  ~ProgramCopy() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  [[nodiscard]] fs::path Program() const { return dir_ / "VORNSERVER"; }
  [[nodiscard]] const fs::path& Dir() const { return dir_; }

 private:
  fs::path dir_;
};

// The running program with its standard output and error read line by line.
class Child {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;
  // After fork, the child points standard output and error at the two pipes, reads standard input
  // from /dev/null and clears the inherited signal mask. It drops the display variables so desktop
  // mode takes the console monitor. VORN_PORT comes from `port`, or is unset for std::nullopt.
  // VORN_BIND is always unset first, so only `env` can set it.
  Child(const fs::path& program, const std::vector<std::string>& args, std::optional<int> port,
        const Env& env = {}) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      close(out[1]);
      close(err[1]);
      int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, 0);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("QT_QPA_PLATFORM");
      unsetenv("INVOCATION_ID");
      if (port) {
        setenv("VORN_PORT", std::to_string(*port).c_str(), 1);
      } else {
        unsetenv("VORN_PORT");
      }
      unsetenv("VORN_BIND");
      // Applied after the unsets, so a case's variables win over them.
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      // execv needs non-const char*, so the arguments are copied into strings the child owns;
      // argv[0] is the program path and the list ends with nullptr.
      std::vector<char*> argv;
      std::string prog = program.string();
      argv.push_back(prog.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(prog.c_str(), argv.data());
      // Reached only when execv fails; _exit leaves the parent's copied state and exit handlers
      // alone.
      _exit(127);
    }
    // The parent drops the write ends; otherwise its own copies would keep the pipes open, and
    // ReadSome would never see the end of output.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
  }

  // A child not yet reaped by WaitForExit is killed and waited for, so no process outlives the
  // test.
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_fd_);
    close(err_fd_);
  }

  // Waits for a line of standard output that matches `pattern`; false at the
  // deadline or the end of output.
  bool WaitForLine(const std::string& pattern) {
    const std::regex re(pattern);
    const auto deadline = Clock::now() + kDeadline;
    for (;;) {
      for (; next_line_ < out_lines_.size(); ++next_line_) {
        if (std::regex_match(out_lines_[next_line_], re)) {
          ++next_line_;
          return true;
        }
      }
      // Gives up at the deadline or once both streams have ended and every line has been checked.
      if (Clock::now() > deadline || !ReadSome(deadline)) return false;
    }
  }

  // Waits for the process to end; its exit status, or -1 for a signal or
  // the deadline.
  int WaitForExit() {
    const auto deadline = Clock::now() + kDeadline;
    while (ReadSome(deadline)) {
    }
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (Clock::now() > deadline) return -1;
      usleep(10000);
    }
  }

  // Waits until all of standard error so far matches `pattern`.
  bool WaitForErr(const std::string& pattern) {
    const std::regex re(pattern);
    const auto deadline = Clock::now() + kDeadline;
    while (!std::regex_match(Err(), re)) {
      if (Clock::now() > deadline || !ReadSome(deadline)) return false;
    }
    return true;
  }

  void Signal(int sig) { kill(pid_, sig); }
  [[nodiscard]] std::string Out() const { return Join(out_lines_, out_partial_); }
  [[nodiscard]] std::string Err() const { return Join(err_lines_, err_partial_); }

 private:
  static std::string Join(const std::vector<std::string>& lines, const std::string& partial) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s + partial;
  }

  // Reads what has arrived on either stream; false once both have ended.
  bool ReadSome(Clock::time_point deadline) {
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 100))) < 0) return false;
    Drain(fds[0], out_fd_, out_partial_, out_lines_);
    Drain(fds[1], err_fd_, err_partial_, err_lines_);
    return true;
  }

  // One read of up to 4096 bytes per call. A read of 0 (end of stream) or an error closes the
  // descriptor and marks it -1. Complete lines move to `lines` without their newline, and the rest
  // stays in `partial`.
  static void Drain(const pollfd& p, int& fd, std::string& partial, std::vector<std::string>& lines) {
    if (fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      close(fd);
      fd = -1;
      return;
    }
    partial.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = partial.find('\n')) != std::string::npos) {
      lines.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
    }
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_partial_, err_partial_;
  std::vector<std::string> out_lines_, err_lines_;
  std::size_t next_line_ = 0;
};

// Reads the file byte for byte; a file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Joins every file in the copy's LOG folder in directory order; a missing folder gives an empty
// string through `ec`.
std::string LogText(const fs::path& dir) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / "LOG", ec)) all += ReadAll(e.path());
  return all;
}

// A date and time such as 2024-01-31 08:05:09 ends each client login and logout line.
const char kStamp[] = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";

TEST(ConsoleMonitor, ShowsServerAndClientEventsAndStopsCleanlyOnASignal) {
  // Each signal gets a fresh copy and port, so the logs and the listener of one run cannot affect
  // the other.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    ProgramCopy copy;
    const int port = FreePort();
    Child child(copy.Program(), {}, port);
    const std::string p = std::to_string(port);
    ASSERT_TRUE(child.WaitForLine("Label1: Server started. Port: " + p)) << child.Out() << child.Err();
    ASSERT_TRUE(child.WaitForLine("Server started.")) << child.Out();

    int client = ConnectTo(port);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(child.WaitForLine("lblConnectCount: Số người sử dụng: 1")) << child.Out();
    // Two separate lines are expected in this order, the second ending with a period.
    EXPECT_TRUE(child.WaitForLine("lblConnectCount: Số người sử dụng: 1\\.")) << child.Out();
    EXPECT_TRUE(child.WaitForLine(std::string("Client login: 127\\.0\\.0\\.1  \\d+ - ") + kStamp)) << child.Out();
    close(client);
    EXPECT_TRUE(child.WaitForLine("lblConnectCount: Số người sử dụng: 0")) << child.Out();
    EXPECT_TRUE(child.WaitForLine(std::string("Client logout: 127\\.0\\.0\\.1  \\d+ - ") + kStamp))
        << child.Out();

    child.Signal(sig);
    EXPECT_EQ(child.WaitForExit(), 0) << child.Err();
    const std::string out = child.Out();
    // The listener's line and the stop line must be adjacent and in this order.
    EXPECT_NE(out.find("Label1: Server not listening.\nServer stopped.\n"), std::string::npos) << out;
    // A clean stop writes nothing to standard error.
    EXPECT_EQ(child.Err(), "");
    const std::string log = LogText(copy.Dir());
    EXPECT_NE(log.find("SERVER STARTED on Port " + p + " ..."), std::string::npos) << log;
  }
}

TEST(ConsoleMonitor, ListensOnlyOnTheAddressVornBindNames) {
  // 127.0.0.2 is this machine too, but not the address bound.
  struct Case {
    Child::Env env;
    bool reached_on_other_loopback;
  };
  const std::vector<Case> cases = {{{}, true}, {{{"VORN_BIND", "127.0.0.1"}}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "default" : c.env[0].second);
    ProgramCopy copy;
    const int port = FreePort();
    Child child(copy.Program(), {}, port, c.env);
    ASSERT_TRUE(child.WaitForLine("Server started.")) << child.Out() << child.Err();
    int on_bound = ConnectTo(port, "127.0.0.1");
    EXPECT_GE(on_bound, 0);
    if (on_bound >= 0) close(on_bound);
    int on_other = ConnectTo(port, "127.0.0.2");
    EXPECT_EQ(on_other >= 0, c.reached_on_other_loopback);
    if (on_other >= 0) close(on_other);
    child.Signal(SIGTERM);
    EXPECT_EQ(child.WaitForExit(), 0) << child.Err();
  }
}

TEST(ConsoleMonitor, ABadConfigurationWarnsAndEndsWithoutServing) {
  ProgramCopy copy;
  // A server.txt naming another machine is enough for the program to refuse to serve.
  std::ofstream(copy.Dir() / "server.txt") << "SERVERIP:10.0.0.5\n";
  const int port = FreePort();
  Child child(copy.Program(), {}, port);
  EXPECT_NE(child.WaitForExit(), 0);
  EXPECT_NE(child.Err().find("Chú ý: Thông tin về máy chủ sai, bạn phải lấy lại thông tin máy chủ từ SERVER"),
            std::string::npos)
      << child.Err();
  EXPECT_EQ(child.Out().find("Server started."), std::string::npos) << child.Out();
}

TEST(ConsoleMonitor, ATakenPortIsReportedAndTheProgramStaysUntilStopped) {
  ProgramCopy copy;
  // Binding port 0 on every address lets the kernel pick a port. listen() makes it really taken,
  // so the child's own start on that port fails.
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(blocker, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);

  Child child(copy.Program(), {}, port);
  // The box text goes to standard error, one line per line.
  EXPECT_TRUE(child.WaitForErr("Error starting WebServer!\n\\w+>[^\n]+\n")) << child.Err();
  EXPECT_EQ(child.Out().find("Server started."), std::string::npos);
  child.Signal(SIGTERM);
  // The failure does not end the program: only the signal does, with status 0.
  EXPECT_EQ(child.WaitForExit(), 0);
  close(blocker);
}

TEST(ServiceSwitches, WithoutSystemdInstallAndUninstallFailWithTheSystemsText) {
  // On a machine running systemd the switches would really install or uninstall, so the test runs
  // only elsewhere.
  if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd is running here: installing would be real";
  const std::string reason = "System has not been booted with systemd as init system (PID 1). Can't operate.";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"/INSTALL"}, "Service \"VORN_Server\" failed to install with error: \"" + reason + "\"\n"},
      {{"-install"}, "Service \"VORN_Server\" failed to install with error: \"" + reason + "\"\n"},
      {{"/UNINSTALL"}, "Service \"VORN_Server\" failed to uninstall with error: \"" + reason + "\"\n"},
      {{"/INSTALL", "/SILENT"}, ""},
      {{"-silent", "-uninstall"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProgramCopy copy;
    Child child(copy.Program(), c.args, FreePort());
    EXPECT_EQ(child.WaitForExit(), 1);
    EXPECT_EQ(child.Err(), c.err);
    EXPECT_EQ(child.Out(), "");
  }
}

TEST(ServiceSwitches, ABadPortOrListeningAddressIsRefused) {
  ProgramCopy copy;
  // Every case leaves VORN_PORT unset unless it names it. Each run ends with status 2 and exactly
  // one line naming the variable.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"VORN_PORT", "http"},        {"VORN_PORT", "70000"},         {"VORN_PORT", "-1"},
      {"VORN_BIND", "localhost"},   {"VORN_BIND", "127.0.0.1:80"},  {"VORN_BIND", "300.1.1.1"},
      {"VORN_CALL_LIMIT", "2m"},    {"VORN_MAX_INFLATED", "256MB"},
  };
  const std::map<std::string, std::string> why = {
      {"VORN_PORT", " is not a port number\n"},
      {"VORN_BIND", " is not an IP address\n"},
      {"VORN_CALL_LIMIT", " is not a number of seconds (0 for no limit)\n"},
      {"VORN_MAX_INFLATED", " is not a size in bytes (a whole number, or with K, M or G)\n"},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name + "=" + value);
    Child child(copy.Program(), {}, std::nullopt, {{name, value}});
    EXPECT_EQ(child.WaitForExit(), 2);
    EXPECT_EQ(child.Err(), name + why.at(name));
    EXPECT_EQ(child.Out(), "");
  }
}

TEST(CommandLine, HelpAndVersionPrintAndEndWithoutStartingAnything) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {{"--help"}, "Usage: VORNSERVER [-install [-silent] | -uninstall [-silent]]"},
      {{"-h"}, "Usage: VORNSERVER [-install [-silent] | -uninstall [-silent]]"},
      {{"-install", "--help"}, "Usage: VORNSERVER [-install [-silent] | -uninstall [-silent]]"},
      {{"--version"}, "VORNSERVER 1.0.0.0"},
  };
  for (const Case& c : cases) {
    // The last argument names the case; "-install --help" shows that help wins over the install
    // switch.
    SCOPED_TRACE(c.args.back());
    ProgramCopy copy;
    Child child(copy.Program(), c.args, FreePort());
    EXPECT_EQ(child.WaitForExit(), 0);
    const std::string out = child.Out();
    EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line) << out;
    EXPECT_EQ(child.Err(), "");
    // Nothing was logged: no server was created.
    EXPECT_FALSE(fs::exists(copy.Dir() / "LOG"));
  }
  ProgramCopy copy;
  Child child(copy.Program(), {"--help"}, FreePort());
  ASSERT_EQ(child.WaitForExit(), 0);
  // The help text must mention each switch, file, folder and variable.
  for (const char* word : {"-install", "-uninstall", "-silent", "server.txt", "DATA/", "LOG/", "VORN_PORT",
                           "VORN_BIND", "VORN_DB_USER", "VORN_DB_PASSWORD", "VORN_CALL_LIMIT",
                           "VORN_MAX_INFLATED"}) {
    EXPECT_NE(child.Out().find(word), std::string::npos) << word;
  }
}

}  // namespace
