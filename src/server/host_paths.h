#ifndef VORN_SERVER_HOST_PATHS_H_
#define VORN_SERVER_HOST_PATHS_H_

#include <string>

// Where the data module finds its files on this platform. One
// implementation per platform (host_paths_posix.cpp, host_paths_win.cpp),
// which also provides TempFolder of text_utils.h. Thread-safe.
namespace vorn::host_paths {

// The running executable's full path as the system reports it (UTF-8,
// mapped drives not expanded); "" when the system does not tell.
[[nodiscard]] std::string RunningProgramPath();

// The client library below AppPath: "bin/libfbclient.so" or
// "bin\fbclient.dll". Firebird 3 has one client library for both modes: it
// embeds through its engine plugin when no server is named.
extern const char kClientLibraryFile[];

// The folder of the embedded database below AppPath, with its delimiter.
extern const char16_t kDataFolder[];

}  // namespace vorn::host_paths

#endif  // VORN_SERVER_HOST_PATHS_H_
