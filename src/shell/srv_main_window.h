#ifndef VORN_SHELL_SRV_MAIN_WINDOW_H_
#define VORN_SHELL_SRV_MAIN_WINDOW_H_

#include <functional>
#include <string>

#include "shell/monitor_events.h"

namespace vorn::shell {

// The monitor window on Windows (Win32): a running log, the number of
// connected clients, a line of live figures, the install/uninstall buttons, and the notification
// area icon it hides into, with the texts and layout of the Qt window. It
// shows the data module's events through MonitorEvents. Controls are touched
// on the thread that created the window only; the event handlers may be
// entered on any thread.
class TsrvMainWindow : public MonitorView {
 public:
  struct Options {
    std::string program_path;  // the program the buttons start again
    // The line of live figures, asked for every `status_period_ms` once the
    // server has been started; no line when empty.
    std::function<std::string()> status_line;
    unsigned status_period_ms = 5000;
  };

  // What FormCreate calls, in its order: switch logging on, attach the
  // handlers to the data module, start the server.
  struct ServerHooks {
    std::function<void()> start_logging;
    std::function<void(MonitorEvents& events)> attach;
    std::function<void()> start;
  };

  explicit TsrvMainWindow(Options options, MonitorEvents::Clock clock = MonitorEvents::LocalClock());
  ~TsrvMainWindow() override;
  TsrvMainWindow(const TsrvMainWindow&) = delete;
  TsrvMainWindow& operator=(const TsrvMainWindow&) = delete;

  // False when the window could not be created (no desktop to show it on).
  [[nodiscard]] bool Created() const { return window_ != nullptr; }

  // Creates the tray icon (hidden window), attaches and starts the server.
  void FormCreate(const ServerHooks& hooks);

  // Handlers of the controls.
  void cxButton1Click();
  void cxButton2Click();
  void Hin1Click();
  void hot1Click();

  [[nodiscard]] MonitorEvents& Events() { return events_; }

  // MonitorView.
  [[nodiscard]] bool OnViewThread() const override;
  void SetLabel1(const std::string& text) override;
  void SetConnectCount(const std::string& text) override;
  void SetStatusLine(const std::string& text) override;
  void AppendLog(const std::string& line) override;
  void ShowListenError(const std::string& text) override;

  // What the window shows, for whoever needs to look at it (UTF-8).
  [[nodiscard]] bool TrayIconAdded() const { return tray_added_; }
  [[nodiscard]] std::string LogText() const;
  [[nodiscard]] std::string Label1Text() const;
  [[nodiscard]] std::string ConnectCountText() const;
  [[nodiscard]] std::string StatusLineText() const;
  [[nodiscard]] void* Handle() const { return window_; }

  // The window procedure's entry; not for callers.
  long long HandleMessage(unsigned message, unsigned long long wparam, long long lparam);

 private:
  void Launch(const wchar_t* the_switch);
  void ShowTrayMenu();
  void RemoveTrayIcon();

  Options options_;
  MonitorEvents events_;
  unsigned long thread_id_;
  void* owner_ = nullptr;   // hidden owner: no taskbar button of its own
  void* window_ = nullptr;  // HWND
  void* font_ = nullptr;    // HFONT, Tahoma 8 point
  void* mLog_ = nullptr;
  void* pnl1_ = nullptr;
  void* lblConnectCount_ = nullptr;
  void* Label1_ = nullptr;
  void* lblStatus_ = nullptr;
  void* cxButton1_ = nullptr;
  void* cxButton2_ = nullptr;
  bool tray_added_ = false;
};

// Runs the window's message loop until the window is closed; returns the
// exit code of the quit message.
int RunMessageLoop();

}  // namespace vorn::shell

#endif  // VORN_SHELL_SRV_MAIN_WINDOW_H_
