/*
 * Parses command-line switches. FindCmdLineSwitch accepts an argument that starts with '-' or '/'
 * and whose rest equals the name, ignoring ASCII case. ParseCommandSwitches uses it for each named
 * switch, then scans for an exact --help, -h or --version.
 */
#include "shell/switches.h"

namespace vorn::shell {

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace

bool FindCmdLineSwitch(std::span<const std::string> args, std::string_view name) {
  for (const std::string& arg : args) {
    // The prefix must be followed by at least one character, so "/" or "-" alone never match;
    // "--INSTALL" fails because its rest is "-INSTALL".
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    if (EqualsIgnoringAsciiCase(std::string_view(arg).substr(1), name)) return true;
  }
  return false;
}

CommandSwitches ParseCommandSwitches(std::span<const std::string> args) {
  CommandSwitches s;
  s.install = FindCmdLineSwitch(args, "INSTALL");
  s.uninstall = FindCmdLineSwitch(args, "UNINSTALL");
  s.silent = FindCmdLineSwitch(args, "SILENT");
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") s.help = true;
    if (arg == "--version") s.version = true;
  }
  return s;
}

}  // namespace vorn::shell
