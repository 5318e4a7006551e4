#ifndef VORN_SHELL_UNIT_FILE_H_
#define VORN_SHELL_UNIT_FILE_H_

#include <string>
#include <string_view>

#include "shell/service_manager.h"

namespace vorn::shell {

// Seconds systemd waits before it starts a service that failed again.
inline constexpr int kRestartSeconds = 5;

// The text of the systemd unit file that registers the service: Type=notify,
// the program as ExecStart, automatic start with the multi-user target, the
// wait hint as start timeout, started after a local Firebird server (wanted,
// not required), restarted kRestartSeconds after a failure other than a bad
// configuration, run as root (the default for system units). Throws
// ServiceError when the program path or the display name cannot be written
// into a unit file (a line break).
[[nodiscard]] std::string UnitFileText(const ServiceSettings& settings);

// `path` as one ExecStart word: enclosed in double quotes when it holds a
// space, with the characters that systemd would interpret ('%', '$', '\',
// '"') escaped.
[[nodiscard]] std::string ExecStartWord(std::string_view path);

// `unit_text` with its [Unit] section's Description= set to `description`
// without its final full stops, which systemd's own sentences would double
// (the line replaced, or added right after the section header).
[[nodiscard]] std::string WithDescription(std::string_view unit_text, std::string_view description);

}  // namespace vorn::shell

#endif  // VORN_SHELL_UNIT_FILE_H_
