/*
 * Tests ScmServiceManager against the real service control manager: how command lines are quoted,
 * the not-installed answer of IsStartingThisProcess, and the failure actions a new registration
 * carries. ScratchService gives each test its own service, clears any leftover from an earlier run
 * before creating it, and deletes it when the test ends. The failure-action test reads the
 * configuration back through the raw API.
 */
#include <windows.h>
#undef CreateService

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "shell/scm_service_manager.h"

namespace vorn::shell {
namespace {

TEST(ScmServiceManager, CommandLineQuotesAPathWithABlank) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\VORN\\VORNSERVER.exe", "C:\\VORN\\VORNSERVER.exe"},
      {"C:\\Program Files\\VORN\\VORNSERVER.exe", "\"C:\\Program Files\\VORN\\VORNSERVER.exe\""},
      {"\\\\server\\share\\máy chủ\\VORNSERVER.exe", "\"\\\\server\\share\\máy chủ\\VORNSERVER.exe\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ScmServiceManager::CommandLine(c.path), c.expected);
  }
}

TEST(ScmServiceManager, AServiceThatIsNotInstalledIsNotStartingThisProcess) {
  ScmServiceManager manager;
  // OpenServiceW fails for an unknown name, and the method turns that into false rather than a
  // throw.
  EXPECT_FALSE(manager.IsStartingThisProcess("VORN_NO_SUCH_SERVICE"));
}

// Registers a throw-away service for one test and removes it again.
class ScratchService {
 public:
  static constexpr char kName[] = "VORN_TEST_SCRATCH";
  explicit ScratchService(ScmServiceManager& manager) : manager_(manager) {
    // Deletion fails when there is nothing to delete, which is the usual case here.
    try {
      manager_.DeleteService(kName);  // left over by a run that crashed
    } catch (const ServiceError&) {
    }
    ServiceSettings settings;
    settings.name = kName;
    settings.display_name = kName;
    settings.program_path = "C:\\vorn test\\VORNSERVER.exe";
    // 60000 ms is the delay the failure-action test expects to read back.
    settings.restart_delay_ms = 60000;
    manager_.CreateService(settings);
  }
  ~ScratchService() {
    try {
      manager_.DeleteService(kName);
    } catch (const ServiceError&) {
    }
  }

 private:
  ScmServiceManager& manager_;
};

// The registration carries the restart a minute after a crash: the manager
// takes it (CreateService throws otherwise) and, where it can tell (Windows;
// wine takes failure actions but answers ERROR_INVALID_LEVEL to the query),
// gives it back.
TEST(ScmServiceManager, ARegisteredServiceIsRestartedAMinuteAfterACrash) {
  ScmServiceManager manager;
  ScratchService scratch(manager);
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(scm, nullptr);
  SC_HANDLE service = OpenServiceW(scm, L"VORN_TEST_SCRATCH", SERVICE_QUERY_CONFIG);
  ASSERT_NE(service, nullptr);
  DWORD needed = 0;
  (void)QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &needed);
  // Falls back to the struct's size when no size came back, so the second call always has a
  // buffer.
  std::vector<BYTE> buffer(needed == 0 ? sizeof(SERVICE_FAILURE_ACTIONSW) : needed);
  const BOOL ok = QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), &needed);
  // Read before CloseServiceHandle, which could overwrite the thread's last error.
  const DWORD error = GetLastError();
  CloseServiceHandle(service);
  CloseServiceHandle(scm);
  if (!ok) {
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_INVALID_LEVEL)) << "the query failed otherwise than wine's";
    std::printf("note: this service manager (wine) keeps failure actions it cannot be asked about\n");
    return;
  }
  const auto* actions = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.data());
  ASSERT_GE(actions->cActions, 1u);
  EXPECT_EQ(actions->lpsaActions[0].Type, SC_ACTION_RESTART);
  EXPECT_EQ(actions->lpsaActions[0].Delay, 60000u);
  // 86400 seconds, the one-day reset period set at registration.
  EXPECT_EQ(actions->dwResetPeriod, 24u * 60 * 60);
}

}  // namespace
}  // namespace vorn::shell
