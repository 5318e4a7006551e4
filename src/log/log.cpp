#include "log/log.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "figures/registry.h"
#include "log/log_platform.h"
#include "log/log_testing.h"
#include "protocol/text/text_forms.h"

namespace vorn {

namespace {

using log_internal::kPathDelimiter;
using log_internal::LastDelimiter;
using log_internal::IsDirectory;
using log_internal::MakeDirectory;
using Clock = std::chrono::system_clock;

// Process-wide state. Never destroyed, so that threads still running at exit
// (a late listener event) find it intact; they see `enabled` off by then.
struct LogState {
  std::atomic<bool> enabled{false};
  std::mutex mu;
  std::string program_path;                    // Guarded by mu
  bool program_path_known = false;             // Guarded by mu
  std::string folder;                          // Guarded by mu; ends in the delimiter
  std::function<Clock::time_point()> clock;    // Guarded by mu; empty: system clock
};

LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

std::string TempLogFolder() { return log_internal::TempFolder() + "LOG" + kPathDelimiter; }

// Makes sure the log folder exists and returns it. Once the folder beside the
// program cannot be made, the temporary folder's "LOG" is used for good.
// Requires state.mu.
const std::string& ResolveFolder(LogState& state) {
  if (state.folder.empty()) {
    if (!state.program_path_known) {
      state.program_path = log_internal::ExecutablePath();
      state.program_path_known = true;
    }
    const std::size_t slash = LastDelimiter(state.program_path);
    state.folder = slash == std::string::npos ? TempLogFolder()
                                              : state.program_path.substr(0, slash + 1) + "LOG" + kPathDelimiter;
  }
  if (!IsDirectory(state.folder) && !MakeDirectory(state.folder)) {
    state.folder = TempLogFolder();
    MakeDirectory(state.folder);
  }
  return state.folder;
}

std::string ProgramFileName(const LogState& state) {
  const std::size_t slash = LastDelimiter(state.program_path);
  return slash == std::string::npos ? state.program_path : state.program_path.substr(slash + 1);
}

void Put2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void Put3(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 100 % 10));
  Put2(out, v % 100);
}

void Put4(std::string& out, int v) {
  Put2(out, v / 100 % 100);
  Put2(out, v % 100);
}

// "yyyy-mm-dd hh:nn:ss.zzz; " and the file's "yyyy_mm_dd", local time.
void FormatMoment(Clock::time_point now, std::string& stamp, std::string& day) {
  const auto since_epoch = now.time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
  if (millis < 0) {  // before 1970: floor, not truncate
    millis += 1000;
    seconds -= std::chrono::seconds(1);
  }
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  const std::tm tm = log_internal::LocalTime(t);
  const int year = tm.tm_year + 1900;
  Put4(stamp, year);
  stamp.push_back('-');
  Put2(stamp, tm.tm_mon + 1);
  stamp.push_back('-');
  Put2(stamp, tm.tm_mday);
  stamp.push_back(' ');
  Put2(stamp, tm.tm_hour);
  stamp.push_back(':');
  Put2(stamp, tm.tm_min);
  stamp.push_back(':');
  Put2(stamp, tm.tm_sec);
  stamp.push_back('.');
  Put3(stamp, static_cast<int>(millis));
  stamp.append("; ");
  Put4(day, year);
  day.push_back('_');
  Put2(day, tm.tm_mon + 1);
  day.push_back('_');
  Put2(day, tm.tm_mday);
}

Clock::time_point Now(LogState& state) {
  std::function<Clock::time_point()> clock;
  {
    std::lock_guard<std::mutex> lock(state.mu);
    clock = state.clock;
  }
  return clock ? clock() : Clock::now();
}

// Exactly one of the two texts is used: `utf8` when `is_utf8`.
void WriteLine(std::string_view utf8, std::u16string_view utf16, bool is_utf8) {
  LogState& state = State();
  if (!state.enabled.load(std::memory_order_acquire)) return;
  try {
    std::string line;
    std::string day;
    FormatMoment(Now(state), line, day);
    if (is_utf8) {
      line.append(utf8);
    } else {
      AppendUtf8(line, utf16);
    }
    line.append("\r\n");

    std::lock_guard<std::mutex> lock(state.mu);
    // Checked again under the lock: a line must not create a file after
    // StopLogging has returned.
    if (!state.enabled.load(std::memory_order_relaxed)) return;
    const std::string& folder = ResolveFolder(state);
    const std::string file = folder + ProgramFileName(state) + "." + day + ".log";
    if (log_internal::AppendToFile(file, line)) {
      figures::Registry::Global().log.lines.Add();
    } else {
      figures::Registry::Global().log.write_failures.Add();
    }
  } catch (...) {
    // A lost line never reaches the caller.
    figures::Registry::Global().log.write_failures.Add();
  }
}

}  // namespace

void StartLogging() { State().enabled.store(true, std::memory_order_release); }

void StopLogging() {
  LogState& state = State();
  // Taking the lock waits out a writer that is mid-line.
  std::lock_guard<std::mutex> lock(state.mu);
  state.enabled.store(false, std::memory_order_release);
}

void WriteLog(std::u16string_view text) { WriteLine({}, text, false); }

void WriteLog(std::string_view utf8_text) { WriteLine(utf8_text, {}, true); }

namespace log_testing {

void SetProgramPath(std::string path) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mu);
  state.program_path = std::move(path);
  state.program_path_known = true;
  state.folder.clear();
}

void SetClock(std::function<Clock::time_point()> clock) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mu);
  state.clock = std::move(clock);
}

std::string LogFolder() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mu);
  return state.folder;
}

}  // namespace log_testing
}  // namespace vorn
