#include "tools/demo_db_target.h"

namespace vorn::cli {
namespace {

bool PortText(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number >= 1 && number <= 65535;
}

}  // namespace

std::optional<DemoDbTarget> ParseDemoDbTarget(std::string_view arg) {
  if (arg.empty()) return std::nullopt;
  const DemoDbTarget local{"", std::string(arg)};
  if (arg.front() == '/' || arg.front() == '.') return local;
  // The host part ends at the first ':' outside an IPv6 address's brackets.
  std::size_t host_end = std::string_view::npos;
  if (arg.front() == '[') {
    const std::size_t close = arg.find(']');
    if (close != std::string_view::npos) host_end = arg.find(':', close);
  } else {
    host_end = arg.find(':');
  }
  // Without a colon followed by an absolute path it is a relative local path.
  if (host_end == std::string_view::npos || host_end + 1 >= arg.size() || arg[host_end + 1] != '/') return local;
  const std::string_view host = arg.substr(0, host_end);
  const std::size_t slash = host.find('/');
  const std::string_view name = host.substr(0, slash);
  if (name.empty() || name == "[]") return std::nullopt;
  if (slash != std::string_view::npos && !PortText(host.substr(slash + 1))) return std::nullopt;
  return DemoDbTarget{std::string(host), std::string(arg.substr(host_end + 1))};
}

}  // namespace vorn::cli
