#ifndef VORN_SHELL_SWITCHES_H_
#define VORN_SHELL_SWITCHES_H_

#include <span>
#include <string>
#include <string_view>

namespace vorn::shell {

// The command-line switches the program reads. A switch is a word that
// follows "-" or "/"; the word is compared ignoring ASCII case and must match
// whole. Besides, the usual "--help" (or "-h") and "--version" are read as
// written, exactly. Every other argument is ignored.
struct CommandSwitches {
  bool install = false;
  bool uninstall = false;
  bool silent = false;  // only meaningful with install or uninstall
  // Print the usage or the version and end; they win over everything else,
  // so asking for help never starts or installs anything.
  bool help = false;
  bool version = false;

  // True when install or uninstall forces service mode.
  [[nodiscard]] bool ForcesServiceMode() const { return install || uninstall; }
};

// True when one of `args` (program name excluded) is the switch `name`.
[[nodiscard]] bool FindCmdLineSwitch(std::span<const std::string> args, std::string_view name);

// Reads INSTALL, UNINSTALL, SILENT, --help/-h and --version from `args`
// (program name excluded).
[[nodiscard]] CommandSwitches ParseCommandSwitches(std::span<const std::string> args);

}  // namespace vorn::shell

#endif  // VORN_SHELL_SWITCHES_H_
