// The service's messages as systemd receives them: a stand-in NOTIFY_SOCKET
// (a datagram socket this test reads) takes what sd_notify sends.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shell/service_runner.h"
#include "shell/stop_signals.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class NoManager : public ServiceManager {
 public:
  bool IsStartingThisProcess(std::string_view) override { return false; }
  void CreateService(const ServiceSettings&) override {}
  void DeleteService(std::string_view) override {}
  bool SetDescription(std::string_view, std::string_view) override { return false; }
};

// The manager's end of the notification socket; sets NOTIFY_SOCKET (and the
// watchdog's variables) for this process while it lives.
class NotifySocket {
 public:
  explicit NotifySocket(std::chrono::microseconds watchdog) {
    path_ = (fs::temp_directory_path() / ("vorn_notify_" + std::to_string(getpid()))).string();
    fs::remove(path_);
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path_.copy(addr.sun_path, sizeof addr.sun_path - 1);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval wait{0, 200 * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setenv("NOTIFY_SOCKET", path_.c_str(), 1);
    setenv("WATCHDOG_USEC", std::to_string(watchdog.count()).c_str(), 1);
    setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
  }
  ~NotifySocket() {
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
    if (fd_ >= 0) close(fd_);
    fs::remove(path_);
  }
  [[nodiscard]] bool Bound() const { return bound_; }

  // The next message, or "" when none came within 200 ms.
  std::string Receive() {
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST(CanServe, NeedsAnsweringLoopsAndAFreshHealthyProbe) {
  using Clock = figures::Health::Clock;
  struct Case {
    const char* name;
    bool loop_beats;
    bool probe_healthy;
    Clock::duration probe_age;
    bool want;
  };
  const Case cases[] = {
      {"loops answer, database found", true, true, std::chrono::seconds(0), true},
      {"the probe failed", true, false, std::chrono::seconds(0), false},
      {"the probe's verdict is stale", true, true, figures::Health::kProbeFresh + std::chrono::seconds(1), false},
      {"no loop answers", false, true, std::chrono::seconds(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    figures::Health health;
    if (c.loop_beats) health.Beat(health.AddLoop());
    health.SetProbe(c.probe_healthy, c.probe_healthy ? "" : "down", Clock::now() - c.probe_age);
    EXPECT_EQ(CanServe(health), c.want);
  }
}

TEST(SystemdServiceHost, ReadyStatusAndWatchdogReachTheManagerAndTheWatchdogStopsWithTheDatabase) {
  BlockStopSignals();  // the stop request below is taken by sigtimedwait
  // A 300 ms watchdog: beats every 100 ms.
  NotifySocket manager_end(std::chrono::microseconds(300'000));
  ASSERT_TRUE(manager_end.Bound());

  // The client listener's loop beats, and the database probe found the
  // database.
  figures::Health health;
  const std::size_t loop = health.AddLoop();
  health.Beat(loop);
  health.SetProbe(true, "");
  std::atomic<bool> started{false};
  NoManager manager;
  TVORN_SERVER service([&] { started = true; }, [] {}, manager);
  SystemdServiceHost host("/opt/vorn-server/VORNSERVER");
  ServiceHeartbeat heartbeat;
  heartbeat.status = [] { return std::string("Lượt gọi/giây: 0,0 | p99: - | Kết nối CSDL: 0/200 | Phiên làm việc: 0"); };
  heartbeat.healthy = [&] {
    health.Beat(loop);
    return CanServe(health);
  };
  ASSERT_EQ(host.WatchdogTimeout(), std::chrono::microseconds(300'000));

  std::atomic<int> exit_status{-1};
  std::thread runner([&] { exit_status = RunService(service, host, heartbeat); });

  // Reads messages until `want` arrives or 5 s have passed; keeps them all.
  std::vector<std::string> seen;
  auto until = [&](const std::string& want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string m = manager_end.Receive();
      if (m.empty()) continue;
      seen.push_back(m);
      if (m == want) return true;
    }
    return false;
  };
  ASSERT_TRUE(until("READY=1"));
  EXPECT_TRUE(started.load()) << "READY=1 before the start handler ran";
  ASSERT_TRUE(until("WATCHDOG=1"));
  EXPECT_NE(std::find(seen.begin(), seen.end(),
                      "STATUS=Lượt gọi/giây: 0,0 | p99: - | Kết nối CSDL: 0/200 | Phiên làm việc: 0"),
            seen.end());

  // The database probe fails: STATUS goes on, WATCHDOG stops.
  health.SetProbe(false, "Unable to complete network request to host");
  // A beat under way when the probe failed may still send its WATCHDOG=1.
  const auto settle_until = std::chrono::steady_clock::now() + milliseconds(250);
  while (std::chrono::steady_clock::now() < settle_until) (void)manager_end.Receive();
  seen.clear();
  const auto watch_until = std::chrono::steady_clock::now() + milliseconds(800);
  while (std::chrono::steady_clock::now() < watch_until) {
    const std::string m = manager_end.Receive();
    if (!m.empty()) seen.push_back(m);
  }
  int statuses = 0;
  for (const std::string& m : seen) {
    EXPECT_NE(m, "WATCHDOG=1");
    statuses += m.rfind("STATUS=", 0) == 0 ? 1 : 0;
  }
  EXPECT_GE(statuses, 3);

  // systemd's stop request.
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  EXPECT_TRUE(until("STOPPING=1"));
  runner.join();
  EXPECT_EQ(exit_status.load(), 0);
}

}  // namespace
}  // namespace vorn::shell
