#include <windows.h>

#include <string_view>

#include "db/client_library.h"
#include "protocol/text/wide_text_win.h"

namespace vorn::db::client_library {

namespace {

bool IsFullPath(std::string_view path) {
  return (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         path.substr(0, 2) == "\\\\";
}

}  // namespace

const char kSystemClient[] = "fbclient.dll";

bool IsRegularFile(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void* Open(const std::string& path, std::string& error) {
  // The program's own copy in bin\ brings its engine plugin and the DLLs it
  // needs beside it: they are looked up in the library's folder first.
  const DWORD flags = IsFullPath(path) ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
  // No "cannot find" box of the system's when something is missing.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryExW(Wide(path).c_str(), nullptr, flags);
  const DWORD code = GetLastError();
  SetErrorMode(previous);
  if (module == nullptr) error = SystemErrorText(code);
  return reinterpret_cast<void*>(module);
}

void* Symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace vorn::db::client_library
