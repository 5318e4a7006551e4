/*
 * Supplies the log's operating-system needs on POSIX. The executable path comes from
 * /proc/self/exe and the temporary folder from TMPDIR. Appends use O_APPEND, and local time comes
 * from localtime_r.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "log/log_platform.h"

namespace vorn::log_internal {

const char kPathDelimiter = '/';

std::size_t LastDelimiter(std::string_view path) { return path.rfind('/'); }

std::string ExecutablePath() {
  char buf[4096];
  // readlink writes no terminator, so the returned length builds the string. A path longer than
  // 4095 bytes is cut off silently.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string TempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = (env != nullptr && *env != '\0') ? env : "/tmp";
  // folder is never empty here: it holds TMPDIR's non-empty value or "/tmp".
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path) {
  // EEXIST counts as success only when the existing entry is a directory. A regular file of that
  // name gives false.
  return mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && IsDirectory(path));
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  // O_APPEND places every write at the current end, even while other processes append to the same
  // file.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes or any error other than EINTR ends the loop. The bytes still unwritten
    // then make the function return false.
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  close(fd);
  return left == 0;
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace vorn::log_internal
