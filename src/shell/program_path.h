#ifndef VORN_SHELL_PROGRAM_PATH_H_
#define VORN_SHELL_PROGRAM_PATH_H_

#include <string>

namespace vorn::shell {

// The full path of the running executable, with symbolic links resolved
// (on Windows with a mapped network drive in its UNC form);
// empty when the system does not tell. Thread-safe.
[[nodiscard]] std::string ProgramPath();

}  // namespace vorn::shell

#endif  // VORN_SHELL_PROGRAM_PATH_H_
