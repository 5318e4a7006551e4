/*
 * The Windows form of ProgramArguments, which rebuilds the arguments from the UTF-16 command line
 * and switches console output to UTF-8.
 */
#include <windows.h>
#include <shellapi.h>

#include "protocol/text/wide_text_win.h"
#include "tools/program_arguments.h"

namespace vorn::cli {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  // CommandLineToArgvW allocates one block that must be released with LocalFree. On failure the
  // narrow argv is used instead.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  // Index 0 is the program name.
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace vorn::cli
