#include "shell/program_path.h"

#include "log/log_platform.h"

namespace vorn::shell {

// The log names its files after the same path, found the same way on each
// system, so both read it from one place.
std::string ProgramPath() { return log_internal::ExecutablePath(); }

}  // namespace vorn::shell
