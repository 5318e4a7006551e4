/*
 * The POSIX form of ProgramArguments: argv is already the text to use, so it is copied without the
 * program name.
 */
#include "tools/program_arguments.h"

namespace vorn::cli {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // With argc == 0 the range is empty, so no name is skipped and the vector is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace vorn::cli
