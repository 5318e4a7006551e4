// VORNSERVER's entry on Windows: switches logging on, decides the run mode
// once (the service control manager starting this process, or the install
// and uninstall switches, select service mode), creates the data module
// first and then the monitor window (the console monitor when there is no
// desktop to show it on) or the service object, and runs until the program
// ends.

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#undef CreateService  // a macro of windows.h; ServiceManager has a method of that name

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figures/registry.h"
#include "log/log.h"
#include "protocol/text/wide_text_win.h"
#include "server/data_module.h"
#include "shell/console_monitor.h"
#include "shell/console_stop.h"
#include "shell/desktop_probe.h"
#include "shell/admin_port.h"
#include "shell/embedded_engine.h"
#include "shell/listen_address.h"
#include "shell/monitor_events.h"
#include "shell/parent_console.h"
#include "shell/program_path.h"
#include "shell/run_mode.h"
#include "shell/server_settings.h"
#include "shell/scm_service_host.h"
#include "shell/scm_service_manager.h"
#include "shell/service_installer.h"
#include "shell/show_box.h"
#include "shell/show_box_window.h"
#include "shell/srv_main_window.h"
#include "shell/status_page_routes.h"
#include "shell/switches.h"
#include "shell/usage_text.h"
#include "shell/vorn_service.h"
#include "shell/win_main_thread_runner.h"
#include "status/figures_recorder.h"
#include "status/snapshot_sample.h"
#include "status/status_line.h"

namespace vorn::shell {
namespace {

constexpr wchar_t kApplicationName[] = L"VORNSERVER";

using Warn = std::function<void(std::u16string_view caption, std::u16string_view text)>;

// Where the server listens: VORN_PORT and VORN_BIND, read once.
struct ListenAt {
  std::string address;
  std::uint16_t port = 0;
};

// The application's standard error report: the log, and the console the
// program was started from or else a box.
void ReportError(const std::string& text) {
  WriteLog(std::string_view(text));
  ParentConsole console;
  if (console.HasOutput()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  MessageBoxW(nullptr, Wide(text).c_str(), kApplicationName, MB_OK | MB_ICONERROR | MB_TOPMOST);
}

// Creates dmdmSrvr; an error is reported and gives null.
std::unique_ptr<TdmdmSrvr> CreateDataModule(const ListenAt& at, Warn warn, bool interactive) {
  TdmdmSrvr::Options options;
  // No exe_path: the data module takes AppPath from the path as the system
  // reports it, a mapped drive kept as a drive; the program path (UNC form)
  // serves the log and the install buttons.
  options.port = at.port;
  options.address = at.address;
  options.warn = std::move(warn);
  (void)ReadBoundsFromEnvironment(options);  // Main has refused bad values already
  options.probe_database = true;
  try {
    return std::make_unique<TdmdmSrvr>(std::move(options));
  } catch (const std::exception& e) {
    if (interactive) {
      ReportError(e.what());
    } else {
      WriteLog(std::string_view(e.what()));
    }
    return nullptr;
  }
}

void WarnWithBox(std::u16string_view caption, std::u16string_view text) {
  (void)ShowBox(caption, text, ButtonSet({mbOK}), mbOK);
}

// Nobody can answer a box in service mode: the warning goes to the log.
void WarnToLog(std::u16string_view caption, std::u16string_view text) {
  WriteLog(std::string_view(Utf16ToUtf8(caption) + ": " + Utf16ToUtf8(text)));
}

// Without a desktop the warning reaches whoever watches the console, and the
// log.
void WarnToConsole(std::u16string_view caption, std::u16string_view text) {
  const std::string line = Utf16ToUtf8(caption) + ": " + Utf16ToUtf8(text);
  WriteLog(std::string_view(line));
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// How often the console monitor is given the figures' line.
constexpr std::chrono::milliseconds kStatusPeriod{5000};

// Desktop mode without a desktop: the console monitor until the console asks
// the program to end.
int RunConsoleMonitor(const ListenAt& at, const status::FiguresRecorder& recorder) {
  ParentConsole console;
  ConsoleMonitor view(stdout, stderr);
  MonitorEvents events(view);
  std::unique_ptr<TdmdmSrvr> dm = CreateDataModule(at, &WarnToConsole, true);
  if (dm == nullptr) return 1;
  if (dm->TerminateRequested()) return 1;
  events.AttachTo(*dm);
  dm->Start();
  // The log has it already: the console gets it too.
  WarnIfNoEmbeddedEngine(dm->LocalHostDB(), dm->AppPath(), [](std::u16string_view caption, std::u16string_view text) {
    std::fprintf(stderr, "%s: %s\n", Utf16ToUtf8(caption).c_str(), Utf16ToUtf8(text).c_str());
    std::fflush(stderr);
  });
  std::string why;
  while (!WaitForConsoleStop(kStatusPeriod, why)) view.SetStatusLine(status::StatusLineText(recorder.Recent()));
  WriteLog(std::string_view("Stopping: " + why));
  dm->Stop();
  return 0;
}

// Desktop mode: the monitor window in the notification area until it is
// closed.
int RunMonitorWindow(const std::string& program_path, const ListenAt& at, const status::FiguresRecorder& recorder) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  InstallShowBoxWindow();

  std::unique_ptr<TdmdmSrvr> dm = CreateDataModule(at, &WarnWithBox, true);
  if (dm == nullptr) return 1;
  if (dm->TerminateRequested()) return 1;

  WinMainThreadRunner runner;
  dm->httpSERVER().SetMainThreadRunner(runner.AsRunner());

  TsrvMainWindow::Options options;
  options.program_path = program_path;
  options.status_line = [&recorder] { return status::StatusLineText(recorder.Recent()); };
  TsrvMainWindow window(std::move(options));
  if (!window.Created()) {  // the desktop went away since it was probed
    ReportError("The monitor window cannot be created: " + SystemErrorText(GetLastError()));
    return 1;
  }
  TsrvMainWindow::ServerHooks hooks;
  hooks.start_logging = [] { StartLogging(); };
  hooks.attach = [&](MonitorEvents& events) { events.AttachTo(*dm); };
  hooks.start = [&] { dm->Start(); };
  window.FormCreate(hooks);
  WarnIfNoEmbeddedEngine(dm->LocalHostDB(), dm->AppPath(), &WarnWithBox);

  const int rc = RunMessageLoop();
  // Workers that wait for the window are released; the listener then goes
  // away while the window object still exists, so late events find it.
  runner.Shutdown();
  dm.reset();
  return rc;
}

// The install/uninstall outcome in a box, unless SILENT.
void ReportServiceResult(const ServiceCommandResult& result, bool silent) {
  if (silent) return;
  MessageBoxW(nullptr, Wide(result.message).c_str(), kApplicationName,
              MB_OK | MB_TOPMOST | (result.ok ? MB_ICONINFORMATION : MB_ICONERROR));
}

int RunServiceMode(const std::string& program_path, const ListenAt& at, const CommandSwitches& switches,
                   ServiceManager& manager) {
  std::unique_ptr<TdmdmSrvr> dm = CreateDataModule(at, &WarnToLog, false);
  if (dm == nullptr) return 1;
  auto start = [&] {
    dm->Start();
    WarnIfNoEmbeddedEngine(dm->LocalHostDB(), dm->AppPath(), nullptr);
  };
  TVORN_SERVER VORN_SERVER(start, [&] { dm->Stop(); }, manager);

  if (switches.install) {
    ServiceCommandResult result = InstallService(VORN_SERVER, manager, program_path);
    ReportServiceResult(result, switches.silent);
    return result.ok ? 0 : 1;
  }
  if (switches.uninstall) {
    ServiceCommandResult result = UninstallService(manager);
    ReportServiceResult(result, switches.silent);
    return result.ok ? 0 : 1;
  }
  // A bad configuration: the warning is in the log; the service stops in
  // order instead of serving from a database nobody can name.
  std::string refusal = dm->TerminateRequested() ? "Bad server configuration (server.txt)" : std::string();
  return RunScmService(VORN_SERVER, program_path, std::move(refusal));
}

std::vector<std::string> CommandArguments() {
  std::vector<std::string> args;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return args;
}

int Main() {
  const CommandSwitches switches = ParseCommandSwitches(CommandArguments());
  // Asking for help or the version starts, logs and installs nothing.
  if (switches.help || switches.version) {
    ParentConsole console;
    std::fputs(switches.help ? HelpText().c_str() : VersionText().c_str(), stdout);
    return 0;
  }

  StartLogging();

  const std::optional<std::uint16_t> listen_port = ParseListenPort(std::getenv("VORN_PORT"));
  if (!listen_port) {
    ReportError("VORN_PORT is not a port number");
    return 2;
  }
  const std::optional<std::string> listen_address = ParseListenAddress(std::getenv("VORN_BIND"));
  if (!listen_address) {
    ReportError("VORN_BIND is not an IP address");
    return 2;
  }
  const ListenAt at{*listen_address, *listen_port};
  TdmdmSrvr::Options bounds;
  if (const std::string wrong = ReadBoundsFromEnvironment(bounds); !wrong.empty()) {
    ReportError(wrong);
    return 2;
  }
  const std::optional<AdminPortSetting> admin_setting =
      ParseAdminPort(std::getenv("VORN_ADMIN_BIND"), std::getenv("VORN_ADMIN_PORT"));
  if (!admin_setting) {
    ReportError("VORN_ADMIN_BIND is not an IP address or VORN_ADMIN_PORT not a port number");
    return 2;
  }
  const std::string program_path = ProgramPath();
  figures::Registry::Global().SetVersion(kProgramVersion);
  // The live figures over time, read every few seconds from the registry:
  // the window's status line and the status page's history.
  status::FiguresRecorder recorder(status::RegistrySource(figures::Registry::Global()));
  // Serving or not, the operators' port lives as long as the program; it
  // outlives the data module, whose figures it shows.
  std::unique_ptr<admin::AdminListener> admin_port;
  if (!switches.install && !switches.uninstall) {
    recorder.Start();
    admin_port = StartAdminPort(*admin_setting, StatusPageExtras(recorder));
  }
  ScmServiceManager manager;
  if (!RunsAsDesktop(kServiceName, switches, manager)) {
    return RunServiceMode(program_path, at, switches, manager);
  }
  const std::string no_desktop = MissingDesktopReason();
  if (!no_desktop.empty()) {
    WriteLog(std::string_view("No desktop for the monitor window (" + no_desktop +
                              "): running as the console monitor, Ctrl+C stops the server"));
    return RunConsoleMonitor(at, recorder);
  }
  return RunMonitorWindow(program_path, at, recorder);
}

}  // namespace
}  // namespace vorn::shell

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return vorn::shell::Main(); }
