#ifndef VORN_LOG_LOG_PLATFORM_H_
#define VORN_LOG_LOG_PLATFORM_H_

#include <ctime>
#include <string>
#include <string_view>

// What the daily log needs from the operating system. Paths are UTF-8.
// One implementation per platform (log_platform_posix.cpp,
// log_platform_win.cpp). Every function is thread-safe and never throws.
namespace vorn::log_internal {

// The delimiter put between folder names ("/" or "\").
extern const char kPathDelimiter;

// Position of the last folder delimiter in `path`, or npos.
[[nodiscard]] std::size_t LastDelimiter(std::string_view path);

// The running executable's full path (on Windows with a mapped network
// drive in its UNC form); "" when the system does not tell.
[[nodiscard]] std::string ExecutablePath();

// The user's temporary folder, ending in the delimiter.
[[nodiscard]] std::string TempFolder();

[[nodiscard]] bool IsDirectory(const std::string& path);
// Creates the folder `path` (its parent must exist); true when it exists
// afterwards.
bool MakeDirectory(const std::string& path);

// Appends `bytes` to the file `path`, creating it when missing, and closes
// it again. Other processes may read and append meanwhile. A failure loses
// the bytes and returns false.
[[nodiscard]] bool AppendToFile(const std::string& path, std::string_view bytes);

// The local calendar time of `t`.
[[nodiscard]] std::tm LocalTime(std::time_t t);

}  // namespace vorn::log_internal

#endif  // VORN_LOG_LOG_PLATFORM_H_
