#ifndef VORN_SHELL_USAGE_TEXT_H_
#define VORN_SHELL_USAGE_TEXT_H_

#include <string>

namespace vorn::shell {

// The program's version, as its file metadata and the package carry it.
inline constexpr char kProgramVersion[] = "1.0.0.0";

// What --help prints: what the program does, its switches, its files and the
// environment variables it reads. Ends in a line break.
[[nodiscard]] std::string HelpText();

// The environment variables' lines of HelpText, the same on every system.
[[nodiscard]] std::string EnvironmentHelp();

// What --version prints: "VORNSERVER " and the version, and a line break.
[[nodiscard]] std::string VersionText();

}  // namespace vorn::shell

#endif  // VORN_SHELL_USAGE_TEXT_H_
