/*
 * Builds the fixed texts for --help and --version that are the same on every system: the
 * environment-variable lines that both HelpText versions append, and the version line.
 */
#include "shell/usage_text.h"

namespace vorn::shell {

std::string EnvironmentHelp() {
  return R"(  VORN_PORT         listening port (default 8181)
  VORN_BIND         listening address (default 0.0.0.0: every IPv4 address);
                    127.0.0.1 when a proxy on this machine is the only client
  VORN_ADMIN_PORT   the operators' port: /live, /ready, /metrics, /stat
                    (default 9181; 0 turns it off)
  VORN_ADMIN_BIND   its address (default 127.0.0.1: this machine only)
  VORN_DB_USER      database user name (default SYSDBA)
  VORN_DB_PASSWORD  database password (default pinecrest)
  VORN_CALL_LIMIT   seconds one call's database work may run before it is
                    cancelled (default 120; 0: no limit)
  VORN_MAX_INFLATED largest request body once inflated, in bytes or with K,
                    M or G (default 256M); a larger one is refused (409)
)";
}

// Concatenates through std::string because kProgramVersion is a char array; the result ends in a
// line break.
std::string VersionText() { return std::string("VORNSERVER ") + kProgramVersion + "\n"; }

}  // namespace vorn::shell
