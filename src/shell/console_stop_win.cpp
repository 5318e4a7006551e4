#include <windows.h>

#include "shell/console_stop.h"

namespace vorn::shell {

namespace {

HANDLE stop_event = nullptr;   // set once, before the handler is installed
volatile LONG stop_kind = -1;  // the first control event that arrived

BOOL WINAPI OnControl(DWORD kind) {
  InterlockedCompareExchange(&stop_kind, static_cast<LONG>(kind), -1);
  SetEvent(stop_event);
  // Returning would let the system end the process (close, log-off,
  // shutdown) before the server has stopped; the process's end ends this
  // thread.
  Sleep(INFINITE);
  return TRUE;
}

const char* KindText(LONG kind) {
  switch (kind) {
    case CTRL_C_EVENT:
      return "Ctrl+C";
    case CTRL_BREAK_EVENT:
      return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
      return "console closed";
    case CTRL_LOGOFF_EVENT:
      return "log-off";
    case CTRL_SHUTDOWN_EVENT:
      return "system shutdown";
    default:
      return "stop";
  }
}

}  // namespace

bool WaitForConsoleStop(std::chrono::milliseconds timeout, std::string& why) {
  if (stop_event == nullptr) {
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_event == nullptr) {
      why = "no console control handler";
      return true;
    }
    // A starter may have handed down "ignore Ctrl+C" (a new process group):
    // here it is the way to stop.
    (void)SetConsoleCtrlHandler(nullptr, FALSE);
    (void)SetConsoleCtrlHandler(&OnControl, TRUE);
  }
  if (WaitForSingleObject(stop_event, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return false;
  why = KindText(stop_kind);
  return true;
}

}  // namespace vorn::shell
