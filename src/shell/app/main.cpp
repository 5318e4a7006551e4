// VORNSERVER's entry: switches logging on, decides the run mode once, creates
// the data module first and then the window, the console monitor or the
// service object, and runs until the program ends.

#include <unistd.h>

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
#include "server/data_module.h"
#include "shell/admin_port.h"
#include "shell/console_monitor.h"
#include "shell/display_probe.h"
#include "shell/listen_address.h"
#include "shell/monitor_events.h"
#include "shell/program_path.h"
#include "shell/run_mode.h"
#include "shell/server_settings.h"
#include "shell/service_installer.h"
#include "shell/service_runner.h"
#include "shell/show_box.h"
#include "shell/status_page_routes.h"
#include "shell/stop_signals.h"
#include "shell/switches.h"
#include "shell/systemd_service_manager.h"
#include "shell/usage_text.h"
#include "shell/vorn_service.h"
#include "status/figures_recorder.h"
#include "status/snapshot_sample.h"
#include "status/status_line.h"

#if VORN_WITH_GUI
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

#include "shell/gui/app_icon.h"
#include "shell/gui/main_thread_runner.h"
#include "shell/gui/show_box_form.h"
#include "shell/gui/silver_style.h"
#include "shell/gui/srv_main_form.h"
#endif

namespace vorn::shell {
namespace {

constexpr int kExitConfig = 78;  // EX_CONFIG: systemd shows it as "CONFIG"
constexpr char kApplicationName[] = "VORNSERVER";

using Warn = std::function<void(std::u16string_view caption, std::u16string_view text)>;

// Creates dmdmSrvr; an error is reported on standard error and gives null.
std::unique_ptr<TdmdmSrvr> CreateDataModule(const std::string& program_path, std::uint16_t port, Warn warn) {
  TdmdmSrvr::Options options;
  options.exe_path = program_path;
  options.port = port;
  // Main has refused a bad VORN_BIND already.
  options.address = ParseListenAddress(std::getenv("VORN_BIND")).value_or(kDefaultListenAddress);
  options.warn = std::move(warn);
  (void)ReadBoundsFromEnvironment(options);  // Main has refused bad values already
  options.probe_database = true;
  try {
    return std::make_unique<TdmdmSrvr>(std::move(options));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return nullptr;
  }
}

void WarnWithBox(std::u16string_view caption, std::u16string_view text) {
  (void)ShowBox(caption, text, ButtonSet({mbOK}), mbOK);
}

// Nobody can answer a box in service mode: the warning goes to the log and
// to the system log.
void WarnToLogs(std::u16string_view caption, std::u16string_view text) {
  const std::string line = Utf16ToUtf8(caption) + ": " + Utf16ToUtf8(text);
  WriteLog(std::string_view(line));
  std::fprintf(stderr, "%s\n", line.c_str());
}

// How often the monitors and the service manager are given the figures'
// line.
constexpr std::chrono::milliseconds kStatusPeriod{5000};

// Desktop mode without a display: the console monitor until SIGINT/SIGTERM.
int RunConsoleMonitor(const std::string& program_path, std::uint16_t port, const status::FiguresRecorder& recorder) {
  ConsoleMonitor view(stdout, stderr);
  MonitorEvents events(view);
  std::unique_ptr<TdmdmSrvr> dm = CreateDataModule(program_path, port, &WarnWithBox);
  if (dm == nullptr) return 1;
  if (dm->TerminateRequested()) return 1;
  events.AttachTo(*dm);
  dm->Start();
  while (WaitForStopSignalFor(kStatusPeriod) == 0) view.SetStatusLine(status::StatusLineText(recorder.Recent()));
  dm->Stop();
  return 0;
}

#if VORN_WITH_GUI
// Desktop mode with a display: the monitor window until it is closed.
int RunMonitorWindow(int argc, char** argv, const std::string& program_path, std::uint16_t port,
                     const status::FiguresRecorder& recorder) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
  QApplication::setWindowIcon(AppIcon());
  // The window lives hidden in the tray: closing a message box while it is
  // hidden must not end the program.
  QApplication::setQuitOnLastWindowClosed(false);
  InstallShowBoxWindow();
  (void)ApplyStyle(app, QString::fromLatin1(SilverStyle::kName));

  std::unique_ptr<TdmdmSrvr> dm = CreateDataModule(program_path, port, &WarnWithBox);
  if (dm == nullptr) return 1;
  if (dm->TerminateRequested()) return 1;

  QtMainThreadRunner runner(&app);
  dm->httpSERVER().SetMainThreadRunner(runner.AsRunner());

  TsrvMainForm::Options options;
  options.program_path = program_path;
  options.use_tray = QSystemTrayIcon::isSystemTrayAvailable();
  options.status_line = [&recorder] { return status::StatusLineText(recorder.Recent()); };
  options.status_period_ms = static_cast<int>(kStatusPeriod.count());
  TsrvMainForm form(std::move(options));

  StopSignalWatcher watcher([&](int) {
    QMetaObject::invokeMethod(&form, [&form] { form.close(); }, Qt::QueuedConnection);
  });
  TsrvMainForm::ServerHooks hooks;
  hooks.start_logging = [] { StartLogging(); };
  hooks.attach = [&](MonitorEvents& events) { events.AttachTo(*dm); };
  hooks.start = [&] { dm->Start(); };
  form.FormCreate(hooks);

  const int rc = app.exec();
  watcher.Stop();
  // Workers that wait for the window are released; the listener then goes
  // away while the window still exists, so late events find live widgets or
  // none at all.
  runner.Shutdown();
  dm.reset();
  return rc;
}

void ShowResultInBox(int argc, char** argv, const ServiceCommandResult& result) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
  (void)ApplyStyle(app, QString::fromLatin1(SilverStyle::kName));
  QMessageBox box(result.ok ? QMessageBox::Information : QMessageBox::Critical,
                  QString::fromLatin1(kApplicationName), QString::fromStdString(result.message), QMessageBox::Ok);
  box.setWindowIcon(AppIcon());
  box.exec();
}
#endif

// The install/uninstall outcome: a box on a desktop, a line on a terminal,
// nothing with SILENT.
void ReportServiceResult(int argc, char** argv, const ServiceCommandResult& result, bool silent) {
  if (silent) return;
#if VORN_WITH_GUI
  if (!isatty(STDOUT_FILENO) && !isatty(STDERR_FILENO) && DisplayAvailable()) {
    ShowResultInBox(argc, argv, result);
    return;
  }
#endif
  std::FILE* out = result.ok ? stdout : stderr;
  std::fprintf(out, "%s\n", result.message.c_str());
  std::fflush(out);
}

int RunServiceMode(int argc, char** argv, const std::string& program_path, std::uint16_t port,
                   const CommandSwitches& switches, ServiceManager& manager,
                   const status::FiguresRecorder& recorder) {
  std::unique_ptr<TdmdmSrvr> dm = CreateDataModule(program_path, port, &WarnToLogs);
  if (dm == nullptr) return 1;
  TVORN_SERVER VORN_SERVER([&] { dm->Start(); }, [&] { dm->Stop(); }, manager);

  if (switches.install) {
    ServiceCommandResult result = InstallService(VORN_SERVER, manager, program_path);
    ReportServiceResult(argc, argv, result, switches.silent);
    return result.ok ? 0 : 1;
  }
  if (switches.uninstall) {
    ServiceCommandResult result = UninstallService(manager);
    ReportServiceResult(argc, argv, result, switches.silent);
    return result.ok ? 0 : 1;
  }

  SystemdServiceHost host(program_path);
  if (dm->TerminateRequested()) {
    // A bad configuration: the warning is in the logs; stop in order instead
    // of serving from a database nobody can name.
    host.Notify("STATUS=Bad server configuration (server.txt)");
    return kExitConfig;
  }
  ServiceHeartbeat heartbeat;
  heartbeat.period = kStatusPeriod;
  heartbeat.status = [&recorder] { return status::StatusLineText(recorder.Recent()); };
  heartbeat.healthy = [] { return CanServe(figures::Registry::Global().health); };
  return RunService(VORN_SERVER, host, heartbeat);
}

int Main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const CommandSwitches switches = ParseCommandSwitches(args);
  // Asking for help or the version starts, logs and installs nothing.
  if (switches.help || switches.version) {
    std::fputs(switches.help ? HelpText().c_str() : VersionText().c_str(), stdout);
    return 0;
  }

  // Before any thread exists, so every thread inherits the mask.
  BlockStopSignals();
  StartLogging();

  const std::optional<std::uint16_t> listen_port = ParseListenPort(std::getenv("VORN_PORT"));
  if (!listen_port) {
    std::fprintf(stderr, "VORN_PORT is not a port number\n");
    return 2;
  }
  const std::uint16_t port = *listen_port;
  if (!ParseListenAddress(std::getenv("VORN_BIND"))) {
    std::fprintf(stderr, "VORN_BIND is not an IP address\n");
    return 2;
  }
  TdmdmSrvr::Options bounds;
  if (const std::string wrong = ReadBoundsFromEnvironment(bounds); !wrong.empty()) {
    std::fprintf(stderr, "%s\n", wrong.c_str());
    return 2;
  }
  const std::optional<AdminPortSetting> admin_setting =
      ParseAdminPort(std::getenv("VORN_ADMIN_BIND"), std::getenv("VORN_ADMIN_PORT"));
  if (!admin_setting) {
    std::fprintf(stderr, "VORN_ADMIN_BIND is not an IP address or VORN_ADMIN_PORT not a port number\n");
    return 2;
  }
  std::string program_path = ProgramPath();
  if (program_path.empty()) program_path = argv[0];
  figures::Registry::Global().SetVersion(kProgramVersion);
  // The live figures over time, read every few seconds from the registry:
  // the status line and the status page's history.
  status::FiguresRecorder recorder(status::RegistrySource(figures::Registry::Global()));
  // Serving or not, the operators' port lives as long as the program; it
  // outlives the data module, whose figures it shows.
  std::unique_ptr<admin::AdminListener> admin_port;
  if (!switches.install && !switches.uninstall) {
    recorder.Start();
    admin_port = StartAdminPort(*admin_setting, StatusPageExtras(recorder));
  }

  SystemdServiceManager manager;
  if (!RunsAsDesktop(kServiceName, switches, manager)) {
    return RunServiceMode(argc, argv, program_path, port, switches, manager, recorder);
  }
#if VORN_WITH_GUI
  if (DisplayAvailable()) return RunMonitorWindow(argc, argv, program_path, port, recorder);
#endif
  return RunConsoleMonitor(program_path, port, recorder);
}

}  // namespace
}  // namespace vorn::shell

int main(int argc, char** argv) { return vorn::shell::Main(argc, argv); }
