/*
 * Drives RunService with a scripted host that logs every notification, wait and error as text, so
 * each test compares the whole conversation with systemd as one ordered list.
 */
#include "shell/service_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::shell {
namespace {

using std::chrono::milliseconds;

// A manager stub whose methods do nothing; it is needed only to construct the service object.
class NoManager : public ServiceManager {
 public:
  bool IsStartingThisProcess(std::string_view) override { return false; }
  void CreateService(const ServiceSettings&) override {}
  void DeleteService(std::string_view) override {}
  bool SetDescription(std::string_view, std::string_view) override { return false; }
};

// Records the conversation with systemd in one sequence; the stop request
// comes after `waits_before_stop` waits that time out.
class FakeHost : public ServiceHost {
 public:
  void Notify(std::string_view state) override { events.push_back("notify " + std::string(state)); }
  // The stop comes on the wait whose index equals waits_before_stop. With 0 the first wait already
  // stops; with 3, three waits time out and the fourth stops, which gives four beats.
  bool WaitForStopRequest(milliseconds timeout) override {
    events.push_back("wait " + std::to_string(timeout.count()));
    return waits++ >= waits_before_stop;
  }
  std::chrono::microseconds WatchdogTimeout() const override { return watchdog; }
  void ReportHandlerError(std::string_view op, std::string_view message) override {
    events.push_back("error " + std::string(op) + ": " + std::string(message));
  }
  std::vector<std::string> events;
  int waits = 0;
  int waits_before_stop = 0;
  std::chrono::microseconds watchdog{0};
};

TEST(RunService, ReportsReadyServesUntilStopAndStopsInOrder) {
  struct Case {
    const char* name;
    bool start_throws;
    bool stop_throws;
    int exit_status;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"clean run", false, false, 0,
       {"start", "notify READY=1", "wait 5000", "notify STOPPING=1", "stop"}},
      {"start fails: never ready, never waits", true, false, 1, {"error start: cannot listen"}},
      {"stop fails: reported, exit status says so", false, true, 1,
       {"start", "notify READY=1", "wait 5000", "notify STOPPING=1", "error stop: pool busy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    NoManager manager;
    // The first lambda is the start handler and the second the stop handler. A throwing start
    // records no "start" event, so only the reported error remains, with no READY=1 and no wait
    // after it.
    TVORN_SERVER svc(
        [&] {
          if (c.start_throws) throw std::runtime_error("cannot listen");
          host.events.push_back("start");
        },
        [&] {
          if (c.stop_throws) throw std::runtime_error("pool busy");
          host.events.push_back("stop");
        },
        manager);
    EXPECT_EQ(RunService(svc, host), c.exit_status);
    EXPECT_EQ(host.events, c.events);
  }
}

TEST(RunService, BeatsStatusAlwaysAndWatchdogOnlyWhileHealthy) {
  FakeHost host;
  host.waits_before_stop = 3;
  NoManager manager;
  TVORN_SERVER svc([] {}, [] {}, manager);
  int beat = 0;
  ServiceHeartbeat heartbeat;
  heartbeat.period = milliseconds(2000);
  heartbeat.status = [&] { return "line " + std::to_string(++beat); };
  // The database probe fails from the third beat on.
  heartbeat.healthy = [&] { return beat < 3; };
  // Beat calls status before healthy, so healthy already sees the incremented counter. Beats 1 and
  // 2 feed the watchdog, while beats 3 and 4 send only STATUS.
  ASSERT_EQ(RunService(svc, host, heartbeat), 0);
  const std::vector<std::string> want = {
      "notify READY=1",
      "notify STATUS=line 1", "notify WATCHDOG=1", "wait 2000",
      "notify STATUS=line 2", "notify WATCHDOG=1", "wait 2000",
      "notify STATUS=line 3", "wait 2000",
      "notify STATUS=line 4", "wait 2000",
      "notify STOPPING=1",
  };
  EXPECT_EQ(host.events, want);
}

// The wait is the smaller of the heartbeat period and a third of the watchdog. For 6 s that third
// is 2000 ms, below 5000; for 60 s it is 20000 ms, so 5000 stays; zero means no cap.
TEST(RunService, BeatsAtLeastThreeTimesPerWatchdogTimeout) {
  struct Case {
    const char* name;
    std::chrono::microseconds watchdog;
    milliseconds period;
    const char* wait;
  };
  const Case cases[] = {
      {"no watchdog: the heartbeat's period", std::chrono::microseconds(0), milliseconds(5000), "wait 5000"},
      {"a long watchdog leaves the period", std::chrono::seconds(60), milliseconds(5000), "wait 5000"},
      {"a short watchdog shortens it", std::chrono::seconds(6), milliseconds(5000), "wait 2000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.watchdog = c.watchdog;
    NoManager manager;
    TVORN_SERVER svc([] {}, [] {}, manager);
    ServiceHeartbeat heartbeat;
    heartbeat.period = c.period;
    ASSERT_EQ(RunService(svc, host, heartbeat), 0);
    // With no status or healthy callback a beat sends nothing, which leaves READY=1, one wait and
    // STOPPING=1.
    ASSERT_EQ(host.events.size(), 3u);
    EXPECT_EQ(host.events[1], c.wait);
  }
}

}  // namespace
}  // namespace vorn::shell
