/*
 * Implements ScmServiceManager over the Windows service control manager. Each method opens its own
 * manager and service handles, wrapped in ScHandle so they close on every return or throw, and
 * turns API failures into ServiceError carrying the system's error text. CreateService registers
 * the service and then its restart-on-crash failure actions, deleting the registration again if
 * the second step fails. IsStartingThisProcess answers false instead of throwing when the manager
 * or the service cannot be opened. SetDescription writes the registry value directly: it returns
 * false when the service's key cannot be opened and throws only when the write itself fails.
 */
#include <windows.h>
// windows.h makes CreateService a macro for CreateServiceW, which would
// rename the method of ServiceManager.
#undef CreateService

#include "protocol/text/wide_text_win.h"
#include "shell/scm_service_manager.h"

namespace vorn::shell {

namespace {

// Closes a service-manager handle on every path.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  [[nodiscard]] SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

// GetLastError is read first, before building the message, so no other call can overwrite the
// code.
[[noreturn]] void ThrowLastError() { throw ServiceError(SystemErrorText(GetLastError())); }

// A day without a crash forgets the earlier ones.
constexpr DWORD kFailureResetSeconds = 24 * 60 * 60;

// Every crash is followed by a restart after `delay_ms`, however many came
// before (the manager repeats the last action for the later ones).
void SetRestartOnCrash(SC_HANDLE service, int delay_ms) {
  // The delay is in milliseconds, so 60000 restarts one minute after a crash.
  SC_ACTION restart{SC_ACTION_RESTART, static_cast<DWORD>(delay_ms)};
  SERVICE_FAILURE_ACTIONSW actions{};
  actions.dwResetPeriod = kFailureResetSeconds;
  actions.cActions = 1;
  actions.lpsaActions = &restart;
  if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions)) ThrowLastError();
}

}  // namespace

std::string ScmServiceManager::CommandLine(std::string_view program_path) {
  // For example, C:\Program Files\X.exe becomes "C:\Program Files\X.exe", so the space is not read
  // as the end of the program name.
  if (program_path.find(' ') == std::string_view::npos) return std::string(program_path);
  return "\"" + std::string(program_path) + "\"";
}

bool ScmServiceManager::IsStartingThisProcess(std::string_view name) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  ScHandle service(OpenServiceW(manager.get(), Wide(name).c_str(), SERVICE_QUERY_STATUS));
  if (!service) return false;
  SERVICE_STATUS status{};
  // Only START_PENDING counts as starting; a failed query or any other state answers false.
  return QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_START_PENDING;
}

void ScmServiceManager::CreateService(const ServiceSettings& settings) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) ThrowLastError();
  const std::wstring command = Wide(CommandLine(settings.program_path));
  ScHandle service(::CreateServiceW(manager.get(), Wide(settings.name).c_str(), Wide(settings.display_name).c_str(),
                                  SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                  SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr, nullptr,
                                  nullptr));
  if (!service) ThrowLastError();
  try {
    SetRestartOnCrash(service.get(), settings.restart_delay_ms);
  } catch (const ServiceError&) {
    // Half a registration is none: the install fails as a whole.
    (void)::DeleteService(service.get());
    // Rethrows the failure-action error, so the caller sees that error; whether the deletion
    // succeeded is ignored.
    throw;
  }
}

void ScmServiceManager::DeleteService(std::string_view name) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) ThrowLastError();
  ScHandle service(OpenServiceW(manager.get(), Wide(name).c_str(), DELETE));
  if (!service) ThrowLastError();
  if (!::DeleteService(service.get())) ThrowLastError();
}

bool ScmServiceManager::SetDescription(std::string_view name, std::string_view description) {
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + Wide(name);
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WRITE, &handle) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring value = Wide(description);
  const LONG rc = RegSetValueExW(handle, L"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  // The key is closed before any throw, so a failed write does not keep the handle open.
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) throw ServiceError(SystemErrorText(static_cast<DWORD>(rc)));
  return true;
}

}  // namespace vorn::shell
