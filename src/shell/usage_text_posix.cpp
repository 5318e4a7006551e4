#include "shell/usage_text.h"

namespace vorn::shell {

std::string HelpText() {
  return R"(Usage: VORNSERVER [-install [-silent] | -uninstall [-silent]]
       VORNSERVER -h | --help | --version

The VORN application server. It serves the remote functions of the VORN
asset-management clients over HTTP, at the path /biolife, and runs them on
one Firebird database.

Without a switch it runs in the foreground: with its monitor window when a
display is there, otherwise printing its events until SIGINT or SIGTERM.
Started by systemd as the service VORN_SERVER, it runs as that service.

Switches (after "-" or "/", in any letter case):
  -install      register the systemd service VORN_SERVER (started at boot)
                for this program, then end
  -uninstall    remove the service VORN_SERVER, then end
  -silent       with -install or -uninstall: report nothing
  -h, --help    print this text and end
  --version     print the version and end

Files, in the program's folder:
  server.txt    where the database is, two lines:
                  SERVERIP:<address of the Firebird server>
                  SERVERPATH:<folder of VORN.FDB on that server>
                Without it the database is DATA/VORN.FDB, opened through
                Firebird's embedded engine.
  DATA/         the database VORN.FDB when there is no server.txt
  LOG/          the log, one file a day: VORNSERVER.yyyy_mm_dd.log (when the
                folder cannot be made, LOG/ in the temporary folder)

Environment:
  VORN_PORT         listening port (default 8181)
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

}  // namespace vorn::shell
