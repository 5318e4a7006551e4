#include <windows.h>
#include <winnetwk.h>

#include <vector>

#include "shell/program_path.h"
#include "shell/wide_text_win.h"

namespace vorn::shell {

namespace {

// `path` with a mapped network drive letter replaced by the share's UNC
// name; unchanged for local drives or when the network says nothing.
std::wstring UniversalName(const std::wstring& path) {
  if (path.size() < 3 || path[1] != L':') return path;
  const wchar_t root[] = {path[0], L':', L'\\', L'\0'};
  if (GetDriveTypeW(root) != DRIVE_REMOTE) return path;
  DWORD size = 1024;
  std::vector<char> buffer(size);
  DWORD rc = WNetGetUniversalNameW(path.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
  if (rc == ERROR_MORE_DATA) {
    buffer.resize(size);
    rc = WNetGetUniversalNameW(path.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
  }
  if (rc != NO_ERROR) return path;
  const auto* info = reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buffer.data());
  return info->lpUniversalName != nullptr ? std::wstring(info->lpUniversalName) : path;
}

}  // namespace

std::string ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return Narrow(UniversalName(path));
}

}  // namespace vorn::shell
