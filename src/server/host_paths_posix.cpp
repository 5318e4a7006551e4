#include <unistd.h>

#include <cstdlib>

#include "server/host_paths.h"
#include "server/text_utils.h"

namespace vorn {

namespace host_paths {

std::string RunningProgramPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

const char kClientLibraryFile[] = "bin/libfbclient.so";
const char16_t kDataFolder[] = u"DATA/";

}  // namespace host_paths

std::string TempFolderUtf8() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = (env != nullptr && *env != '\0') ? std::string(env) : std::string("/tmp");
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

std::u16string TempFolder() {
  // Environment paths are UTF-8; the folder names that matter are ASCII, and
  // anything else is widened byte by byte rather than lost.
  const std::string folder = TempFolderUtf8();
  std::u16string result;
  result.reserve(folder.size());
  for (unsigned char c : folder) result.push_back(static_cast<char16_t>(c));
  return result;
}

}  // namespace vorn
