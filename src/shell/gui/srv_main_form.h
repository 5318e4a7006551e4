#ifndef VORN_SHELL_GUI_SRV_MAIN_FORM_H_
#define VORN_SHELL_GUI_SRV_MAIN_FORM_H_

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "shell/monitor_events.h"

namespace vorn::shell {

// The monitor window: a running log, the number of connected clients, a line
// of live figures, the install/uninstall buttons, and a tray icon it hides
// into. It shows the data
// module's events through MonitorEvents. Widgets are touched on the GUI
// thread only; the event handlers may be entered on any thread.
class TsrvMainForm : public QWidget, public MonitorView {
 public:
  struct Options {
    std::string program_path;  // the program the buttons start again
    // Whether the desktop has a notification area. Without one the window
    // is shown at start and minimises normally, or it could not be reached.
    bool use_tray = true;
    // Starts `program` with `args` without waiting; when empty, a detached
    // process without our terminal, so that it answers with a box.
    std::function<bool(const QString& program, const QStringList& args)> launch;
    // Shows the listen error (its exact text) modally; a message box when
    // empty.
    std::function<void(const QString& text)> show_error;
    // Ends the program once the window is closed; QCoreApplication::quit
    // when empty.
    std::function<void()> quit;
    // The line of live figures, asked for every `status_period` once the
    // server has been started; no line when empty.
    std::function<std::string()> status_line;
    int status_period_ms = 5000;
  };

  // What FormCreate calls, in its order: switch logging on, attach the
  // handlers to the data module, start the server.
  struct ServerHooks {
    std::function<void()> start_logging;
    std::function<void(MonitorEvents& events)> attach;
    std::function<void()> start;
  };

  explicit TsrvMainForm(Options options, MonitorEvents::Clock clock = MonitorEvents::LocalClock());
  ~TsrvMainForm() override;

  void FormCreate(const ServerHooks& hooks);

  // Handlers of the controls.
  void cxButton1Click();
  void cxButton2Click();
  void Hin1Click();
  void hot1Click();
  void TrayActivated(QSystemTrayIcon::ActivationReason reason);

  [[nodiscard]] MonitorEvents& Events() { return events_; }

  // MonitorView.
  [[nodiscard]] bool OnViewThread() const override;
  void SetLabel1(const std::string& text) override;
  void SetConnectCount(const std::string& text) override;
  void SetStatusLine(const std::string& text) override;
  void AppendLog(const std::string& line) override;
  void ShowListenError(const std::string& text) override;

  // Controls, for whoever needs to look at them.
  [[nodiscard]] QPlainTextEdit* mLog() const { return mLog_; }
  [[nodiscard]] QLabel* lblConnectCount() const { return lblConnectCount_; }
  [[nodiscard]] QLabel* Label1() const { return Label1_; }
  [[nodiscard]] QLabel* lblStatus() const { return lblStatus_; }
  [[nodiscard]] QPushButton* cxButton1() const { return cxButton1_; }
  [[nodiscard]] QPushButton* cxButton2() const { return cxButton2_; }
  [[nodiscard]] QSystemTrayIcon* Tray() const { return Tray_; }
  [[nodiscard]] QMenu* pm1() const { return pm1_; }
  [[nodiscard]] QAction* Hin1() const { return Hin1_; }
  [[nodiscard]] QAction* hot1() const { return hot1_; }

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Launch(const QString& the_switch);

  Options options_;
  MonitorEvents events_;
  QPlainTextEdit* mLog_ = nullptr;  // children: owned by the window
  QWidget* pnl1_ = nullptr;
  QLabel* lblConnectCount_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QTimer* status_timer_ = nullptr;
  QPushButton* cxButton1_ = nullptr;
  QPushButton* cxButton2_ = nullptr;
  QSystemTrayIcon* Tray_ = nullptr;
  QMenu* pm1_ = nullptr;  // owned here: a menu has no parent widget
  QAction* Hin1_ = nullptr;
  QAction* hot1_ = nullptr;
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_GUI_SRV_MAIN_FORM_H_
