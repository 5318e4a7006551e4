#include "shell/program_path.h"

#include <filesystem>
#include <system_error>

namespace vorn::shell {

std::string ProgramPath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace vorn::shell
