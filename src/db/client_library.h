#ifndef VORN_DB_CLIENT_LIBRARY_H_
#define VORN_DB_CLIENT_LIBRARY_H_

#include <string>

// Loading the Firebird client library: the one part of the database layer
// that differs between platforms (client_library_posix.cpp with dlopen,
// client_library_win.cpp with LoadLibrary). Paths are UTF-8. Thread-safe.
namespace vorn::db::client_library {

// The system's client library, loaded by name through the system's search
// order when the program's own copy is missing: "libfbclient.so.2" on Linux,
// "fbclient.dll" on Windows.
extern const char kSystemClient[];

// True when `path` names an existing regular file.
[[nodiscard]] bool IsRegularFile(const std::string& path);

// Loads the library `path` (a full path, or kSystemClient). Returns null and
// sets `error` to the loader's reason when it cannot be loaded.
[[nodiscard]] void* Open(const std::string& path, std::string& error);

// The address of the exported function `name`, or null.
[[nodiscard]] void* Symbol(void* handle, const char* name);

void Close(void* handle);

}  // namespace vorn::db::client_library

#endif  // VORN_DB_CLIENT_LIBRARY_H_
