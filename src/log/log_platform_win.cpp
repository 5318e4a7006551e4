/*
 * Supplies the log's operating-system needs on Windows through the wide-character API. UTF-8 paths
 * are widened with Wide and results narrowed with Narrow. The executable path has a mapped network
 * drive letter replaced by its UNC share name. Appends open the file with full sharing and write
 * it in bounded chunks.
 */
#include <windows.h>
#include <winnetwk.h>

#include <string>
#include <vector>

#include "log/log_platform.h"
#include "protocol/text/wide_text_win.h"

namespace vorn::log_internal {

namespace {

// `path` with a mapped network drive letter replaced by the share's UNC
// name; unchanged for local drives or when the network says nothing.
std::wstring UniversalName(const std::wstring& path) {
  // Only drive-letter paths such as "X:..." can be mapped drives. UNC and relative paths are
  // returned as they are.
  if (path.size() < 3 || path[1] != L':') return path;
  const wchar_t root[] = {path[0], L':', L'\\', L'\0'};
  if (GetDriveTypeW(root) != DRIVE_REMOTE) return path;
  DWORD size = 1024;
  std::vector<char> buffer(size);
  DWORD rc = WNetGetUniversalNameW(path.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
  // ERROR_MORE_DATA leaves the needed byte count in size, so the buffer grows and the call is
  // retried once.
  if (rc == ERROR_MORE_DATA) {
    buffer.resize(size);
    rc = WNetGetUniversalNameW(path.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
  }
  if (rc != NO_ERROR) return path;
  const auto* info = reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buffer.data());
  return info->lpUniversalName != nullptr ? std::wstring(info->lpUniversalName) : path;
}

}  // namespace

const char kPathDelimiter = '\\';

// ':' also counts as a delimiter, so "C:VORNSERVER.exe" splits after the colon at position 1.
std::size_t LastDelimiter(std::string_view path) { return path.find_last_of("\\/:"); }

std::string ExecutablePath() { return Narrow(UniversalName(ModuleFileName())); }

std::string TempFolder() {
  wchar_t buf[MAX_PATH + 2] = {};
  // n is the length without the terminator, or the size needed when the buffer is too small. A
  // value above MAX_PATH + 1 therefore means it did not fit, and "C:\" is used instead.
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  std::string folder = (n > 0 && n <= MAX_PATH + 1) ? Narrow(std::wstring_view(buf, n)) : std::string("C:\\");
  if (folder.back() != '\\') folder.push_back('\\');
  return folder;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeDirectory(const std::string& path) {
  // CreateDirectoryW fails when the folder already exists, and IsDirectory then accepts it.
  return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0 || IsDirectory(path);
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  // Full sharing: readers and other writers keep the file open meanwhile.
  HANDLE file = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    DWORD written = 0;
    // WriteFile takes a DWORD count, so larger spans go out in pieces of at most 1 GiB (2^30
    // bytes).
    const DWORD chunk = static_cast<DWORD>(left > 1u << 30 ? 1u << 30 : left);
    if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) break;
    p += written;
    left -= written;
  }
  CloseHandle(file);
  return left == 0;
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace vorn::log_internal
