#include "shell/usage_text.h"

namespace vorn::shell {

std::string HelpText() {
  return R"(Usage: VORNSERVER.exe [-install [-silent] | -uninstall [-silent]]
       VORNSERVER.exe -h | --help | --version

The VORN application server. It serves the remote functions of the VORN
asset-management clients over HTTP, at the path /biolife, and runs them on
one Firebird database.

Without a switch it runs in the notification area with its monitor window.
Without a desktop (no window can be shown) it prints its events to the
console it was started from and stops on Ctrl+C. Started by the service
control manager as the service VORN_SERVER, it runs as that service.

Switches (after "-" or "/", in any letter case):
  -install      register the Windows service VORN_SERVER (display name
                VORN_Server, automatic start, restarted a minute after a
                crash) for this program, then end; needs administrator rights
  -uninstall    remove the service VORN_SERVER, then end
  -silent       with -install or -uninstall: show no result message
  -h, --help    print this text and end
  --version     print the version and end

Files, in the program's folder:
  server.txt    where the database is, two lines:
                  SERVERIP:<address of the Firebird server>
                  SERVERPATH:<folder of VORN.FDB on that server>
                Without it the database is DATA\VORN.FDB, opened through
                Firebird's embedded engine.
  bin\          fbclient.dll (and for the embedded mode Firebird's engine)
  DATA\         the database VORN.FDB when there is no server.txt
  LOG\          the log, one file a day: VORNSERVER.exe.yyyy_mm_dd.log (when
                the folder cannot be made, LOG\ in the temporary folder)

Environment (a service reads the system's variables):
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
