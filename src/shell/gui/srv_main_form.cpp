/*
 * Implements the monitor window: a fixed-size form with a log, two count labels, a status line,
 * and two buttons that start the program again with /INSTALL or /UNINSTALL, plus a tray icon whose
 * menu shows the window or exits. The constructor only builds widgets. FormCreate must follow it:
 * it starts logging, shows either the tray icon or the window, attaches events_ and starts the
 * server, then starts polling the status line. MonitorEvents reaches the widgets through the
 * MonitorView methods, and OnViewThread tells it whether the caller is on the window's thread.
 * Closing the window hides the tray icon and ends the program.
 */
#include "shell/gui/srv_main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include "shell/gui/app_icon.h"
#include "shell/gui/tahoma_font.h"
#include "shell/monitor_texts.h"

namespace vorn::shell {

namespace {

// Both overloads read their bytes as UTF-8.
QString Utf8(const char* text) { return QString::fromUtf8(text); }
QString Utf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// options_ is declared before events_, so it is moved in first; events_ receives this window as
// its view and the given clock.
TsrvMainForm::TsrvMainForm(Options options, MonitorEvents::Clock clock)
    : QWidget(nullptr), options_(std::move(options)), events_(*this, std::move(clock)) {
  setObjectName(QStringLiteral("srvMainForm"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle(Utf8(kMonitorCaption));
  setWindowIcon(AppIcon());
  setFont(TahomaFont(8));
  // The height 309 is the log's 252 plus the panel's 57.
  setFixedSize(645, 309);
  move(0, 0);

  mLog_ = new QPlainTextEdit(this);
  mLog_->setObjectName(QStringLiteral("mLog"));
  mLog_->setGeometry(0, 0, 645, 252);
  mLog_->setReadOnly(true);

  pnl1_ = new QWidget(this);
  pnl1_->setObjectName(QStringLiteral("pnl1"));
  pnl1_->setGeometry(0, 252, 645, 57);

  lblConnectCount_ = new QLabel(Utf8(kInitialCountLabel), pnl1_);
  lblConnectCount_->setObjectName(QStringLiteral("lblConnectCount"));
  lblConnectCount_->move(16, 16);
  // adjustSize sizes each label to its starting text; the setters below repeat this for each new
  // text.
  lblConnectCount_->adjustSize();

  Label1_ = new QLabel(Utf8(kInitialCountLabel), pnl1_);
  Label1_->setObjectName(QStringLiteral("Label1"));
  Label1_->move(16, 35);
  Label1_->adjustSize();

  // Above the two labels, clear of the buttons: the panel's free strip.
  lblStatus_ = new QLabel(pnl1_);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  // The strip spans x 16 to 441, which ends left of the first button at 449.
  lblStatus_->setGeometry(16, 1, 425, 14);

  cxButton1_ = new QPushButton(Utf8(kInstallCaption), pnl1_);
  cxButton1_->setObjectName(QStringLiteral("cxButton1"));
  cxButton1_->setGeometry(449, 16, 89, 33);
  // ClickFocus means the buttons take focus only when clicked, never by Tab.
  cxButton1_->setFocusPolicy(Qt::ClickFocus);
  connect(cxButton1_, &QPushButton::clicked, this, [this] { cxButton1Click(); });

  cxButton2_ = new QPushButton(Utf8(kUninstallCaption), pnl1_);
  cxButton2_->setObjectName(QStringLiteral("cxButton2"));
  cxButton2_->setGeometry(544, 16, 89, 33);
  cxButton2_->setFocusPolicy(Qt::ClickFocus);
  connect(cxButton2_, &QPushButton::clicked, this, [this] { cxButton2Click(); });

  // The menu has no parent, so the destructor deletes it.
  pm1_ = new QMenu();
  pm1_->setObjectName(QStringLiteral("pm1"));
  Hin1_ = pm1_->addAction(Utf8(kShowMenuText));
  Hin1_->setObjectName(QStringLiteral("Hin1"));
  connect(Hin1_, &QAction::triggered, this, [this] { Hin1Click(); });
  hot1_ = pm1_->addAction(Utf8(kExitMenuText));
  hot1_->setObjectName(QStringLiteral("hot1"));
  connect(hot1_, &QAction::triggered, this, [this] { hot1Click(); });

  Tray_ = new QSystemTrayIcon(AppIcon(), this);
  Tray_->setObjectName(QStringLiteral("Tray"));
  Tray_->setContextMenu(pm1_);
  connect(Tray_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) { TrayActivated(reason); });
}

TsrvMainForm::~TsrvMainForm() {
  // The tray icon is hidden before the window goes away; the window deletes the icon with its
  // other children after this body runs.
  Tray_->hide();
  delete pm1_;
}

void TsrvMainForm::FormCreate(const ServerHooks& hooks) {
  // Each hook is optional; an empty one is skipped.
  if (hooks.start_logging) hooks.start_logging();
  Tray_->setToolTip(windowTitle());
  if (options_.use_tray) {
    Tray_->show();
    // With a tray, only the icon is visible at start.
    hide();  // only the tray icon is visible at start
  } else {
    show();
  }
  // The handlers are attached before the server starts, so the server's first events already reach
  // the window.
  if (hooks.attach) hooks.attach(events_);
  if (hooks.start) hooks.start();
  if (options_.status_line) {
    SetStatusLine(options_.status_line());  // at once, not a period later
    status_timer_ = new QTimer(this);
    // The timer is a child of the window, so it stops and is deleted with it.
    connect(status_timer_, &QTimer::timeout, this, [this] { SetStatusLine(options_.status_line()); });
    status_timer_->start(options_.status_period_ms);
  }
}

void TsrvMainForm::Launch(const QString& the_switch) {
  const QString program = QString::fromStdString(options_.program_path);
  const QStringList args{the_switch};
  if (options_.launch) {
    // The launcher's result is ignored.
    options_.launch(program, args);
    return;
  }
  // Without a terminal of its own the started program shows its result in
  // a box; inheriting ours (when the server was started from one) would
  // send the result there, far from the button that asked for it.
  QProcess process;
  process.setProgram(program);
  process.setArguments(args);
  // All three standard streams go to the null device, so the started program has none of this
  // process's terminal.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // startDetached leaves the program running after this QProcess object is destroyed; its result
  // is ignored.
  process.startDetached();
}

void TsrvMainForm::cxButton1Click() { Launch(QStringLiteral("/INSTALL")); }

void TsrvMainForm::cxButton2Click() { Launch(QStringLiteral("/UNINSTALL")); }

void TsrvMainForm::Hin1Click() {
  // showNormal brings the window back from hidden or minimised before it is raised and activated.
  showNormal();
  raise();
  activateWindow();
}

void TsrvMainForm::hot1Click() { close(); }

void TsrvMainForm::TrayActivated(QSystemTrayIcon::ActivationReason reason) {
  // Only a double click shows the window; the context menu handles the rest.
  if (reason == QSystemTrayIcon::DoubleClick) Hin1Click();
}

void TsrvMainForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Without a tray the window minimises normally, since hiding it would leave nothing to restore
  // it from.
  if (event->type() == QEvent::WindowStateChange && options_.use_tray && isMinimized()) {
    // Hiding inside the state change confuses some window managers; do it
    // once the change has been handled.
    QTimer::singleShot(0, this, [this] {
      // The state is checked again, because the window may have been restored before the deferred
      // call runs.
      if (isMinimized()) hide();
    });
  }
}

void TsrvMainForm::closeEvent(QCloseEvent* event) {
  // The close is accepted and the tray icon hidden before the program is asked to quit.
  event->accept();
  Tray_->hide();
  if (options_.quit) {
    options_.quit();
  } else {
    QCoreApplication::quit();
  }
}

// The window's thread is the one it was created on, normally the GUI thread.
bool TsrvMainForm::OnViewThread() const { return QThread::currentThread() == thread(); }

void TsrvMainForm::SetLabel1(const std::string& text) {
  Label1_->setText(Utf8(text));
  Label1_->adjustSize();
  // repaint() paints at once instead of waiting for the event loop.
  Label1_->repaint();
}

void TsrvMainForm::SetConnectCount(const std::string& text) {
  lblConnectCount_->setText(Utf8(text));
  lblConnectCount_->adjustSize();
  lblConnectCount_->repaint();
}

// The status label keeps its fixed geometry, so text wider than 425 pixels is clipped.
void TsrvMainForm::SetStatusLine(const std::string& text) { lblStatus_->setText(Utf8(text)); }

// Each call adds the line as a new paragraph at the end of the log.
void TsrvMainForm::AppendLog(const std::string& line) { mLog_->appendPlainText(Utf8(line)); }

void TsrvMainForm::ShowListenError(const std::string& text) {
  if (options_.show_error) {
    options_.show_error(Utf8(text));
    return;
  }
  // Qt breaks lines at LF alone; the CR of the CR LF would show as a glyph.
  QString shown = Utf8(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // The box is modal; exec() blocks until OK is pressed.
  QMessageBox box(QMessageBox::Critical, windowTitle(), shown, QMessageBox::Ok);
  box.setWindowIcon(windowIcon());
  box.exec();
}

}  // namespace vorn::shell
