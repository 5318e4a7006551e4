#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "protocol/text/wide_text_win.h"
#include "shell/pending_progress.h"
#include "shell/scm_service_host.h"

namespace vorn::shell {

namespace {

constexpr DWORD kWaitHintMs = 5000;
// Well inside the wait hint, so that one late report is no reason for the
// manager to give up on a start that is still going.
constexpr std::chrono::milliseconds kProgressPeriod{1000};

// What the dispatcher's threads share: the manager calls Handler on the
// main thread and ServiceMain on a service thread of its own.
struct Host {
  TVORN_SERVER* service = nullptr;
  std::wstring name;
  std::wstring event_source;  // the executable's file name
  std::string refusal;
  SERVICE_STATUS_HANDLE status_handle = nullptr;  // written before any control arrives
  std::atomic<DWORD> checkpoint{0};  // the service thread and its progress reports
  std::mutex mu;
  std::condition_variable cv;
  std::deque<DWORD> controls;  // Guarded by mu
};

Host* host = nullptr;  // set in RunScmService before the dispatcher starts

void WriteEvent(const std::string& text) {
  HANDLE source = RegisterEventSourceW(nullptr, host->event_source.c_str());
  if (source == nullptr) return;
  const std::wstring wide = Wide(text);
  const wchar_t* strings[] = {wide.c_str()};
  ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

void ReportHandlerError(const char* operation, const char* message) {
  WriteEvent(std::string("Service failed on ") + operation + ": " + message);
}

void Report(DWORD state, DWORD exit_code = NO_ERROR) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  status.dwControlsAccepted = (state == SERVICE_START_PENDING || state == SERVICE_STOPPED)
                                  ? 0
                                  : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
  if (exit_code != NO_ERROR) {
    status.dwWin32ExitCode = exit_code;
  }
  status.dwCheckPoint = pending ? ++host->checkpoint : 0;
  status.dwWaitHint = pending ? kWaitHintMs : 0;
  SetServiceStatus(host->status_handle, &status);
}

DWORD WINAPI Handler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: {
      {
        std::lock_guard<std::mutex> lock(host->mu);
        host->controls.push_back(control);
      }
      host->cv.notify_one();
      return NO_ERROR;
    }
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

DWORD NextControl() {
  std::unique_lock<std::mutex> lock(host->mu);
  host->cv.wait(lock, [] { return !host->controls.empty(); });
  const DWORD control = host->controls.front();
  host->controls.pop_front();
  return control;
}

// Reports `pending_state` with a new checkpoint every kProgressPeriod while
// `work` runs.
template <typename Work>
void WhilePending(DWORD pending_state, Work&& work) {
  PendingProgress progress(kProgressPeriod, [pending_state] { Report(pending_state); });
  work();
}

// The service thread: the start handler, then requests until stopped.
void WINAPI ServiceMain(DWORD, LPWSTR*) {
  host->status_handle = RegisterServiceCtrlHandlerExW(host->name.c_str(), &Handler, nullptr);
  if (host->status_handle == nullptr) {
    WriteEvent(SystemErrorText(GetLastError()));
    return;
  }
  if (!host->refusal.empty()) {
    Report(SERVICE_START_PENDING);
    WriteEvent(host->refusal);
    Report(SERVICE_STOPPED, ERROR_BAD_CONFIGURATION);
    return;
  }
  bool started = false;
  WhilePending(SERVICE_START_PENDING, [&] {
    try {
      host->service->ServiceStart(started);
    } catch (const std::exception& e) {
      ReportHandlerError("start", e.what());
      started = false;
    }
  });
  if (!started) {
    Report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
    return;
  }
  Report(SERVICE_RUNNING);
  for (;;) {
    switch (NextControl()) {
      case SERVICE_CONTROL_STOP: {
        bool stopped = false;
        WhilePending(SERVICE_STOP_PENDING, [&] {
          try {
            host->service->ServiceStop(stopped);
          } catch (const std::exception& e) {
            ReportHandlerError("stop", e.what());
            stopped = false;
          }
        });
        if (stopped) {
          Report(SERVICE_STOPPED);
          return;
        }
        Report(SERVICE_RUNNING);
        break;
      }
      case SERVICE_CONTROL_SHUTDOWN:
        WhilePending(SERVICE_STOP_PENDING, [&] {
          try {
            host->service->ServiceShutdown();
          } catch (const std::exception& e) {
            ReportHandlerError("shutdown", e.what());
          }
        });
        Report(SERVICE_STOPPED);
        return;
      case SERVICE_CONTROL_PAUSE:
        // The listener runs on threads of its own and keeps serving.
        Report(SERVICE_PAUSED);
        break;
      case SERVICE_CONTROL_CONTINUE:
        Report(SERVICE_RUNNING);
        break;
      default:
        break;
    }
  }
}

}  // namespace

int RunScmService(TVORN_SERVER& service, std::string_view program_path, std::string refusal) {
  static Host the_host;
  host = &the_host;
  host->service = &service;
  host->name = Wide(kServiceName);
  const std::size_t slash = program_path.find_last_of("\\/");
  host->event_source = Wide(slash == std::string_view::npos ? program_path : program_path.substr(slash + 1));
  host->refusal = std::move(refusal);
  SERVICE_TABLE_ENTRYW table[] = {{host->name.data(), &ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    WriteEvent(SystemErrorText(GetLastError()));
    return 1;
  }
  return 0;
}

}  // namespace vorn::shell
