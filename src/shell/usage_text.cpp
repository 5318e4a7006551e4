#include "shell/usage_text.h"

namespace vorn::shell {

std::string VersionText() { return std::string("VORNSERVER ") + kProgramVersion + "\n"; }

}  // namespace vorn::shell
