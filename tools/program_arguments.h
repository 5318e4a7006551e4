#ifndef VORN_TOOLS_PROGRAM_ARGUMENTS_H_
#define VORN_TOOLS_PROGRAM_ARGUMENTS_H_

#include <string>
#include <vector>

namespace vorn::cli {

// The program's arguments (its name left out) in UTF-8, with the console set
// to show UTF-8 output. On Linux that is argv as it is; on Windows the
// UTF-16 command line, since argv holds the ANSI code page's text, and the
// console's code page is switched to UTF-8 (program_arguments_*.cpp).
[[nodiscard]] std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace vorn::cli

#endif  // VORN_TOOLS_PROGRAM_ARGUMENTS_H_
