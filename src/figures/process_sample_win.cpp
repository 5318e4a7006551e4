/*
 * Fills the process sample from Windows process APIs. Each figure is set only when its call
 * succeeds, so the others stay -1.
 */
#include "figures/process_sample.h"

#include <windows.h>
#include <psapi.h>

namespace vorn::figures {

namespace {

// 100-ns units of a FILETIME.
double Units(const FILETIME& t) {
  // The high and low 32-bit halves combine into one 64-bit count.
  return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

}  // namespace

ProcessSample ReadProcessSample() {
  ProcessSample s;
  HANDLE self = GetCurrentProcess();
  PROCESS_MEMORY_COUNTERS_EX memory{};
  // cb must hold the extended struct's size.
  memory.cb = sizeof(memory);
  if (GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory))) {
    s.resident_bytes = static_cast<std::int64_t>(memory.WorkingSetSize);
    // Private usage is what is reported as the virtual size.
    s.virtual_bytes = static_cast<std::int64_t>(memory.PrivateUsage);
  }
  FILETIME created{}, exited{}, kernel{}, user{};
  if (GetProcessTimes(self, &created, &exited, &kernel, &user)) {
    // FILETIME counts 100-ns units, so dividing by 1e7 gives seconds.
    s.cpu_seconds = (Units(kernel) + Units(user)) / 1e7;
    // FILETIME counts from 1601; the Unix epoch is 11644473600 s later.
    s.start_time_seconds = Units(created) / 1e7 - 11644473600.0;
  }
  DWORD handles = 0;
  // Handles are reported only on Windows; open_fds stays -1 here.
  if (GetProcessHandleCount(self, &handles)) s.open_handles = handles;
  return s;
}

}  // namespace vorn::figures
