#include "shell/service_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::shell {
namespace {

class NoManager : public ServiceManager {
 public:
  bool IsStartingThisProcess(std::string_view) override { return false; }
  void CreateService(const ServiceSettings&) override {}
  void DeleteService(std::string_view) override {}
  bool SetDescription(std::string_view, std::string_view) override { return false; }
};

// Records the conversation with systemd in one sequence.
class FakeHost : public ServiceHost {
 public:
  void Notify(std::string_view state) override { events.push_back("notify " + std::string(state)); }
  void WaitForStopRequest() override { events.push_back("wait"); }
  void ReportHandlerError(std::string_view op, std::string_view message) override {
    events.push_back("error " + std::string(op) + ": " + std::string(message));
  }
  std::vector<std::string> events;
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
       {"start", "notify READY=1", "wait", "notify STOPPING=1", "stop"}},
      {"start fails: never ready, never waits", true, false, 1, {"error start: cannot listen"}},
      {"stop fails: reported, exit status says so", false, true, 1,
       {"start", "notify READY=1", "wait", "notify STOPPING=1", "error stop: pool busy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    NoManager manager;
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

}  // namespace
}  // namespace vorn::shell
