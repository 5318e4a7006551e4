#include "figures/process_sample.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vorn::figures {

namespace {

// The boot time from /proc/stat ("btime"), or -1.
double BootTime() {
  std::ifstream in("/proc/stat");
  std::string key;
  while (in >> key) {
    if (key == "btime") {
      double t = -1;
      in >> t;
      return t;
    }
    in.ignore(1 << 20, '\n');
  }
  return -1;
}

}  // namespace

ProcessSample ReadProcessSample() {
  ProcessSample s;
  std::ifstream stat_file("/proc/self/stat");
  std::string line;
  if (std::getline(stat_file, line)) {
    // The command name may hold blanks and parentheses: fields start after
    // the last ')'. Field 3 (state) is the first one after it.
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(line.substr(close + 2));
      std::string f[22];
      for (auto& field : f) fields >> field;
      // f[0] is field 3; utime 14, stime 15, num_threads 20, starttime 22,
      // vsize 23, rss 24.
      try {
        const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        const long page = sysconf(_SC_PAGESIZE);
        s.cpu_seconds = (std::stod(f[11]) + std::stod(f[12])) / ticks;
        s.threads = std::stoll(f[17]);
        const double boot = BootTime();
        if (boot >= 0) s.start_time_seconds = boot + std::stod(f[19]) / ticks;
        s.virtual_bytes = std::stoll(f[20]);
        s.resident_bytes = std::stoll(f[21]) * page;
      } catch (...) {
      }
    }
  }
  std::error_code ec;
  std::int64_t fds = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++fds;
  if (!ec) s.open_fds = fds;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    s.max_fds = static_cast<std::int64_t>(limit.rlim_cur);
  }
  return s;
}

}  // namespace vorn::figures
