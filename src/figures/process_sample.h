#ifndef VORN_FIGURES_PROCESS_SAMPLE_H_
#define VORN_FIGURES_PROCESS_SAMPLE_H_

#include <cstdint>

namespace vorn::figures {

// What the operating system tells about this process. A figure the platform
// does not give stays negative and is not shown.
struct ProcessSample {
  double start_time_seconds = -1;  // since the Unix epoch
  double cpu_seconds = -1;         // user + system
  std::int64_t resident_bytes = -1;
  std::int64_t virtual_bytes = -1;
  std::int64_t open_fds = -1;      // Linux: open file descriptors
  std::int64_t max_fds = -1;       // Linux: their limit
  std::int64_t open_handles = -1;  // Windows: open handles
  std::int64_t threads = -1;
};

// Reads it now: /proc on Linux, GetProcessMemoryInfo, GetProcessTimes and
// GetProcessHandleCount on Windows. Never throws.
[[nodiscard]] ProcessSample ReadProcessSample();

}  // namespace vorn::figures

#endif  // VORN_FIGURES_PROCESS_SAMPLE_H_
