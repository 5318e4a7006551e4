#ifndef VORN_LOG_LOG_TESTING_H_
#define VORN_LOG_LOG_TESTING_H_

#include <chrono>
#include <functional>
#include <string>

// Test hooks of the daily log. Not for the program itself. Thread-safe.
namespace vorn::log_testing {

// Replaces the program path that names the log folder and file, and forgets
// the folder resolved so far, as if the process had just started.
void SetProgramPath(std::string path);

// Replaces the clock that stamps lines and picks the file; an empty function
// puts the system clock back.
void SetClock(std::function<std::chrono::system_clock::time_point()> clock);

// The folder lines currently go to, ending in "/"; "" before the first line.
[[nodiscard]] std::string LogFolder();

}  // namespace vorn::log_testing

#endif  // VORN_LOG_LOG_TESTING_H_
