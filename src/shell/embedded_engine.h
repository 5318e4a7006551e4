#ifndef VORN_SHELL_EMBEDDED_ENGINE_H_
#define VORN_SHELL_EMBEDDED_ENGINE_H_

#include <functional>
#include <string>
#include <string_view>

// Whether the embedded mode (no server.txt) has Firebird's engine to open
// DATA\VORN.FDB with, and the warning that names the two ways out when it
// has not. Windows only: on Linux the system's client brings its engine.
// Thread-safe: reads the disk only.
namespace vorn::shell {

extern const char16_t kNoEngineCaption[];
extern const char16_t kNoEngineText[];

// The client library in AppPath's bin\ embeds through the engine plugin of
// Firebird's kit beside it (bin\plugins\engine12.dll); the client built from
// Debian's sources has none. Without bin\fbclient.dll the system's Firebird
// installation, which brings its engine, is used: true.
[[nodiscard]] bool EmbeddedEngineFound(const std::string& app_path);

// In the embedded mode without an engine: writes kNoEngineText to the log
// and passes it to `warn` (the box in window mode). `local_host_db` and
// `app_path` are the data module's.
void WarnIfNoEmbeddedEngine(bool local_host_db, const std::string& app_path,
                            const std::function<void(std::u16string_view caption, std::u16string_view text)>& warn);

}  // namespace vorn::shell

#endif  // VORN_SHELL_EMBEDDED_ENGINE_H_
