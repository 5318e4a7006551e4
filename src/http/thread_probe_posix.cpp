#include "http/thread_probe.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vorn::http {

ThreadProbe::ThreadProbe() : id_(static_cast<std::intptr_t>(::syscall(SYS_gettid))) {}

ThreadProbe::~ThreadProbe() = default;

// The kernel's own scheduler state: "R" is running or on a run queue (a
// preempted thread is still "R"), "S" and "D" wait for something.
ThreadProbe::State ThreadProbe::Look() {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", static_cast<long>(id_));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return State::kUnknown;
  char buffer[512];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return State::kUnknown;
  buffer[n] = '\0';
  // "tid (name) S ...": the name may hold spaces and parentheses.
  const char* close_paren = std::strrchr(buffer, ')');
  if (close_paren == nullptr || close_paren[1] != ' ' || close_paren[2] == '\0') return State::kUnknown;
  switch (close_paren[2]) {
    case 'R':
      return State::kBusy;
    case 'S':
    case 'D':
      return State::kWaiting;
    default:
      return State::kUnknown;  // stopped, traced, dead
  }
}

}  // namespace vorn::http
