/*
 * Loads the client library on POSIX through dlopen, resolving all its symbols at load time and
 * keeping them out of the global symbol namespace.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include "db/client_library.h"

namespace vorn::db::client_library {

const char kSystemClient[] = "libfbclient.so.2";

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void* Open(const std::string& path, std::string& error) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    // dlerror can return null, and the caller still gets a text as its reason.
    error = why != nullptr ? why : "unknown error";
  }
  return handle;
}

void* Symbol(void* handle, const char* name) { return ::dlsym(handle, name); }

void Close(void* handle) { ::dlclose(handle); }

}  // namespace vorn::db::client_library
