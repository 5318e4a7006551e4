/*
 * Tests the service object and the install and uninstall commands against a manager double. The
 * double records each request as a string, throws ServiceError with a configured message and
 * tracks whether an entry exists. The server's start and stop are counters, so the tests check how
 * often the server was touched and the exact sequence of manager calls.
 */
#include "shell/vorn_service.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "shell/service_installer.h"

namespace vorn::shell {
namespace {

// Records what the service object and the installer ask of the manager.
class RecordingManager : public ServiceManager {
 public:
  bool IsStartingThisProcess(std::string_view) override { return false; }
  void CreateService(const ServiceSettings& s) override {
    // The record joins every ServiceSettings field, so a change in Settings's name, display name,
    // path, 5000 ms wait hint or 60000 ms restart delay shows up in the expected string.
    calls.push_back("create " + s.name + " " + s.display_name + " " + s.program_path + " " +
                    std::to_string(s.wait_hint_ms) + " " + std::to_string(s.restart_delay_ms));
    if (create_error) throw ServiceError(create_error);
    installed = true;
  }
  void DeleteService(std::string_view name) override {
    calls.push_back("delete " + std::string(name));
    if (delete_error) throw ServiceError(delete_error);
    installed = false;
  }
  bool SetDescription(std::string_view name, std::string_view description) override {
    calls.push_back("describe " + std::string(name) + " " + std::string(description));
    if (describe_error) throw ServiceError(describe_error);
    // Returns whether an entry exists, so with no prior create it reports a missing entry (false)
    // rather than throwing.
    return installed;
  }

  std::vector<std::string> calls;
  bool installed = false;
  const char* create_error = nullptr;
  const char* delete_error = nullptr;
  const char* describe_error = nullptr;
};

// The data module's Start and Stop as counters.
struct ServerCalls {
  int starts = 0;
  int stops = 0;
  bool start_throws = false;
};

// Both lambdas capture `calls` by reference, so it must outlive the returned object.
TVORN_SERVER MakeService(ServerCalls& calls, ServiceManager& manager) {
  return TVORN_SERVER(
      [&calls] {
        if (calls.start_throws) throw std::runtime_error("listen failed");
        ++calls.starts;
      },
      [&calls] { ++calls.stops; }, manager);
}

TEST(TVORN_SERVER, RunningFollowsStartAndStopAndRepeatsAreIgnored) {
  RecordingManager manager;
  ServerCalls calls;
  TVORN_SERVER svc = MakeService(calls, manager);
  EXPECT_FALSE(svc.Running());

  bool stopped = false;
  // Stopped is !running_, so a stop before any start reports success without calling stop.
  svc.ServiceStop(stopped);  // a stop before any start
  EXPECT_TRUE(stopped);
  EXPECT_EQ(calls.stops, 0);

  bool started = false;
  svc.ServiceStart(started);
  EXPECT_TRUE(started);
  EXPECT_TRUE(svc.Running());
  svc.ServiceStart(started);  // second start: the server is not started twice
  EXPECT_EQ(calls.starts, 1);

  stopped = false;
  svc.ServiceStop(stopped);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(svc.Running());
  svc.ServiceStop(stopped);  // a stop while already stopped does nothing and completes
  EXPECT_TRUE(stopped);
  // A shutdown while stopped is also skipped, so stops stays 1.
  svc.ServiceShutdown();
  EXPECT_EQ(calls.stops, 1);

  // A start after a stop runs start again, and Shutdown stops the server like ServiceStop does:
  // the counts go to 2 and 2.
  svc.ServiceStart(started);
  svc.ServiceShutdown();
  EXPECT_EQ(calls.starts, 2);
  EXPECT_EQ(calls.stops, 2);
  EXPECT_FALSE(svc.Running());
}

TEST(TVORN_SERVER, AFailedStartLeavesItNotRunning) {
  RecordingManager manager;
  ServerCalls calls;
  calls.start_throws = true;
  TVORN_SERVER svc = MakeService(calls, manager);
  bool started = true;
  // start_ throws before running_ is set, so the exception reaches the caller and Started is left
  // unassigned.
  EXPECT_THROW(svc.ServiceStart(started), std::runtime_error);
  EXPECT_FALSE(svc.Running());
  // With running_ false, Shutdown skips stop, so stops stays 0.
  svc.ServiceShutdown();
  EXPECT_EQ(calls.stops, 0);
}

TEST(InstallService, RegistersThenDescribesAndReportsTheOutcome) {
  struct Case {
    const char* name;
    const char* create_error;
    const char* describe_error;
    bool ok;
    const char* message;
    std::vector<std::string> calls;
  };
  const std::string create = "create VORN_SERVER VORN_Server /opt/vorn/VORNSERVER 5000 60000";
  const std::string describe = "describe VORN_SERVER VORN SERVER.";
  const std::vector<Case> cases = {
      {"success", nullptr, nullptr, true, "Service installed successfully", {create, describe}},
      {"manager refuses",
       "File exists",
       nullptr,
       false,
       "Service \"VORN_Server\" failed to install with error: \"File exists\"",
       {create}},
      {"description fails: the service is removed again",
       nullptr,
       "Permission denied",
       false,
       "Service \"VORN_Server\" failed to install with error: \"Permission denied\"",
       {create, describe, "delete VORN_SERVER"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingManager manager;
    manager.create_error = c.create_error;
    manager.describe_error = c.describe_error;
    ServerCalls calls;
    TVORN_SERVER svc = MakeService(calls, manager);
    ServiceCommandResult r = InstallService(svc, manager, "/opt/vorn/VORNSERVER");
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(manager.calls, c.calls);
    // The manager ends up holding an entry only on success: a describe failure is followed by a
    // delete.
    EXPECT_EQ(manager.installed, c.ok);
    EXPECT_EQ(calls.starts, 0);  // installing never starts the server
  }
}

TEST(InstallService, DescriptionOfAMissingEntryIsSkippedSilently) {
  // The manager reports the entry as missing (false): not a failure.
  RecordingManager manager;
  ServerCalls calls;
  TVORN_SERVER svc = MakeService(calls, manager);
  // SetDescription returns false here because nothing was created; ServiceAfterInstall discards
  // the result and does not throw.
  svc.ServiceAfterInstall();
  EXPECT_EQ(manager.calls, std::vector<std::string>{"describe VORN_SERVER VORN SERVER."});
}

TEST(UninstallService, ReportsTheOutcome) {
  RecordingManager manager;
  ServiceCommandResult ok = UninstallService(manager);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.message, "Service uninstalled successfully");

  manager.delete_error = "No such file or directory";
  // The message quotes the display name and the error text the manager threw.
  ServiceCommandResult failed = UninstallService(manager);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.message,
            "Service \"VORN_Server\" failed to uninstall with error: \"No such file or directory\"");
}

}  // namespace
}  // namespace vorn::shell
