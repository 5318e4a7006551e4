/*
 * Gives the POSIX wording of the --help text: usage, the foreground and systemd modes, the
 * switches, the files beside the program and, appended last, the shared environment lines from
 * EnvironmentHelp.
 */
#include "shell/usage_text.h"

namespace vorn::shell {

std::string HelpText() {
  // The raw literal ends in a line break after the Environment heading, so the variable lines
  // start on their own line. EnvironmentHelp ends in a line break too, so the whole text ends in
  // one, as HelpText promises. Adding the char array and the string yields a std::string.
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
)" + EnvironmentHelp();
}

}  // namespace vorn::shell
