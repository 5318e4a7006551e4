/*
 * Gives the Windows wording of the --help text: the .exe name, the notification-area and console
 * modes, the service switches with their install settings, backslashed folders including bin\,
 * then the shared environment lines.
 */
#include "shell/usage_text.h"

namespace vorn::shell {

std::string HelpText() {
  // Built the same way as the POSIX text: one raw literal whose last line is the Environment
  // heading and a line break, then EnvironmentHelp, so the result ends in a line break. The
  // display name and the one-minute restart described here are kServiceDisplayName and the 60000
  // ms restart_delay_ms that TVORN_SERVER::Settings sets.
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
)" + EnvironmentHelp();
}

}  // namespace vorn::shell
