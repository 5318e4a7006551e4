/*
 * Drives a TsrvMainForm under an offscreen Qt application and checks its layout, start-up order,
 * event handlers, status line, buttons and tray behaviour. The fixture swaps the form's side
 * effects (launching the program, showing an error box, quitting) for lambdas that record what
 * they get, so each test inspects vectors and counters instead of real processes or dialogs.
 * FormCreate takes ServerHooks and starts the server part. Events reach the form through
 * form.Events(), either directly on the GUI thread or from a worker thread through a FakeSender
 * whose runner is a QtMainThreadRunner.
 */
#include "shell/gui/srv_main_form.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QThread>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/gui/main_thread_runner.h"
#include "shell/gui/offscreen_app.h"

namespace vorn::shell {
namespace {

// A client connection as the listener would report it; Synchronize goes
// through `runner` like the real listener's.
class FakeSender : public http::EventSender {
 public:
  // Fixed peer and port values. The expected log lines contain the address and port exactly as
  // returned here, separated by two spaces.
  std::string PeerAddr() const override { return "192.168.1.20"; }
  std::string PeerPort() const override { return "50312"; }
  std::string LocalPort() const override { return "8181"; }
  // open_count is atomic because the worker-thread test writes it from another thread while the
  // GUI thread reads it inside the handed-over body.
  int OpenCount() const override { return open_count.load(); }
  // With a runner set, the function goes to whatever thread the runner uses. Without one, it runs
  // at once on the caller's thread.
  void Synchronize(const std::function<void()>& fn) override {
    if (runner) {
      runner(fn);
    } else {
      fn();
    }
  }
  std::atomic<int> open_count{0};
  std::function<void(const std::function<void()>&)> runner;
};

// A fixed clock so the log lines can be compared exactly; tm_year counts from 1900 and tm_mon from
// zero, as std::tm requires.
std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 8;
  t.tm_min = 15;
  t.tm_sec = 42;
  return t;
}

// An empty log gives an empty list rather than the single empty string QString::split would
// return, so tests can compare against exact lists.
QStringList LogLines(const TsrvMainForm& form) {
  QString text = form.mLog()->toPlainText();
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

class SrvMainFormTest : public ::testing::Test {
 protected:
  SrvMainFormTest() {
    OffscreenApp();
    // The path contains a space, so the launch test shows the program path reaches the launcher
    // whole.
    options_.program_path = "/opt/vorn app/VORNSERVER";
    options_.use_tray = true;
    // Records each launch as the program, a bar, then the arguments joined by commas. For example,
    // the install button gives the path followed by |/INSTALL. Returning true reports the launch
    // as successful.
    options_.launch = [this](const QString& program, const QStringList& args) {
      launched_.push_back(program + QLatin1Char('|') + args.join(QLatin1Char(',')));
      return true;
    };
    // Also notes whether the error box was requested on the GUI thread, which the worker-thread
    // test requires.
    options_.show_error = [this](const QString& text) {
      errors_.push_back(text);
      error_on_gui_thread_ = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    // Counts quit requests instead of ending the test process.
    options_.quit = [this] { ++quits_; };
  }

  TsrvMainForm::Options options_;
  std::vector<QString> launched_;
  std::vector<QString> errors_;
  bool error_on_gui_thread_ = false;
  int quits_ = 0;
};

// Checks a freshly built form before FormCreate, so nothing has started and the log and status
// line are still empty.
TEST_F(SrvMainFormTest, LayoutAndTexts) {
  TsrvMainForm form(options_);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Máy chủ VORN"));
  EXPECT_EQ(form.size(), QSize(645, 309));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());  // not resizable
  EXPECT_EQ(form.pos(), QPoint(0, 0));
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);

  struct Geometry {
    QWidget* widget;
    const char* name;
    QRect rect;
  };
  // The log's 252 pixels plus pnl1's 57 make the form's 309-pixel height, and pnl1 starts at y
  // 252, where the log ends.
  const std::vector<Geometry> geometry = {
      {form.mLog(), "mLog", QRect(0, 0, 645, 252)},
      {form.findChild<QWidget*>(QStringLiteral("pnl1")), "pnl1", QRect(0, 252, 645, 57)},
      {form.lblStatus(), "lblStatus", QRect(16, 1, 425, 14)},
      {form.cxButton1(), "cxButton1", QRect(449, 16, 89, 33)},
      {form.cxButton2(), "cxButton2", QRect(544, 16, 89, 33)},
  };
  // SCOPED_TRACE names the widget in any failure. ASSERT_NE ends the whole test on a missing
  // child, before it would be dereferenced.
  for (const Geometry& g : geometry) {
    SCOPED_TRACE(g.name);
    ASSERT_NE(g.widget, nullptr);
    EXPECT_EQ(g.widget->objectName(), QString::fromLatin1(g.name));
    EXPECT_EQ(g.widget->geometry(), g.rect);
  }
  EXPECT_EQ(form.lblConnectCount()->pos(), QPoint(16, 16));
  EXPECT_EQ(form.Label1()->pos(), QPoint(16, 35));
  EXPECT_EQ(form.lblConnectCount()->text(), QStringLiteral("Số người sử dụng"));
  EXPECT_EQ(form.Label1()->text(), QStringLiteral("Số người sử dụng"));
  EXPECT_EQ(form.cxButton1()->text(), QStringLiteral("Install service"));
  EXPECT_EQ(form.cxButton2()->text(), QStringLiteral("UnInstall service"));
  EXPECT_FALSE(form.cxButton1()->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(form.cxButton2()->focusPolicy() & Qt::TabFocus);
  EXPECT_TRUE(form.mLog()->toPlainText().isEmpty());
  EXPECT_TRUE(form.lblStatus()->text().isEmpty());  // until the first figures

  // The tray's context menu holds exactly two actions in this order; later tests trigger them as
  // Hin1 and hot1.
  const QList<QAction*> items = form.pm1()->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), QStringLiteral("Hiện"));
  EXPECT_EQ(items[1]->text(), QStringLiteral("Thoát"));
  EXPECT_EQ(form.Tray()->contextMenu(), form.pm1());
  EXPECT_FALSE(form.Tray()->icon().isNull());
}

// The hooks record the order they are called in. attach also looks at the tray tooltip, so
// attaching before the tray is set up would record "attach before tray" and fail the comparison.
TEST_F(SrvMainFormTest, FormCreateLogsShowsTheTrayAttachesAndStartsInThatOrder) {
  TsrvMainForm form(options_);
  std::vector<std::string> order;
  MonitorEvents* attached = nullptr;
  TsrvMainForm::ServerHooks hooks;
  hooks.start_logging = [&] { order.push_back("log"); };
  hooks.attach = [&](MonitorEvents& e) {
    order.push_back(form.Tray()->toolTip().isEmpty() ? "attach before tray" : "attach");
    attached = &e;
  };
  hooks.start = [&] { order.push_back("start"); };
  form.FormCreate(hooks);
  EXPECT_EQ(order, (std::vector<std::string>{"log", "attach", "start"}));
  // attach receives the form's own MonitorEvents, the object the data module's events are routed
  // to.
  EXPECT_EQ(attached, &form.Events());
  EXPECT_EQ(form.Tray()->toolTip(), QStringLiteral("Máy chủ VORN"));
  EXPECT_TRUE(form.Tray()->isVisible());
  EXPECT_FALSE(form.isVisible());  // only the tray icon at start
}

// With use_tray off, there is no icon to restore from. The window is shown at start, and
// minimising must leave it visible rather than hide it.
TEST_F(SrvMainFormTest, WithoutANotificationAreaTheWindowShowsAtStart) {
  options_.use_tray = false;
  TsrvMainForm form(options_);
  form.FormCreate({});
  EXPECT_TRUE(form.isVisible());
  form.setWindowState(Qt::WindowMinimized);
  // Lets the window-state change be delivered before visibility is checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.isVisible());  // minimises normally: the only way back
}

// All events are raised on the GUI thread, so each handler body runs directly. Server-side
// connecting and disconnecting show the count with a trailing dot, the client events without one,
// and only start, login, logout and stop write log lines.
TEST_F(SrvMainFormTest, HandlersOnTheGuiThreadUpdateLabelsAndLog) {
  TsrvMainForm form(options_, &FixedTime);
  form.FormCreate({});
  FakeSender sender;
  MonitorEvents& e = form.Events();

  e.ServerListenStart(sender);
  EXPECT_EQ(form.Label1()->text(), QStringLiteral("Server started. Port: 8181"));
  // OpenCount is read at each event, so setting it before the call decides the figure shown; 1
  // here gives ": 1".
  sender.open_count = 1;
  e.ClientConnect(sender);
  EXPECT_EQ(form.lblConnectCount()->text(), QStringLiteral("Số người sử dụng: 1"));
  e.ServerConnecting(sender);
  EXPECT_EQ(form.lblConnectCount()->text(), QStringLiteral("Số người sử dụng: 1."));
  // Disconnecting still shows 1 because open_count has not been lowered yet.
  e.ServerDisconnecting(sender);
  EXPECT_EQ(form.lblConnectCount()->text(), QStringLiteral("Số người sử dụng: 1."));
  sender.open_count = 0;
  e.ClientDisConnect(sender);
  EXPECT_EQ(form.lblConnectCount()->text(), QStringLiteral("Số người sử dụng: 0"));
  e.ServerListenStop(sender);
  EXPECT_EQ(form.Label1()->text(), QStringLiteral("Server not listening."));

  EXPECT_EQ(LogLines(form), (QStringList{
                                QStringLiteral("Server started."),
                                QStringLiteral("Client login: 192.168.1.20  50312 - 2024-03-05 08:15:42"),
                                QStringLiteral("Client logout: 192.168.1.20  50312 - 2024-03-05 08:15:42"),
                                QStringLiteral("Server stopped."),
                            }));
  // Labels grow with their text instead of cutting it.
  EXPECT_GE(form.Label1()->width(), form.Label1()->sizeHint().width());
}

// The handlers run on a std::thread while the test's main thread, the GUI thread, pumps events
// with ProcessEventsUntil. The runner hands each body to that thread.
TEST_F(SrvMainFormTest, WorkerThreadEventsAreBroughtToTheGuiThread) {
  TsrvMainForm form(options_, &FixedTime);
  form.FormCreate({});
  QtMainThreadRunner runner(QCoreApplication::instance());
  FakeSender sender;
  sender.runner = runner.AsRunner();

  std::atomic<bool> done{false};
  std::thread worker([&] {
    sender.open_count = 1;
    form.Events().ClientConnect(sender);
    form.Events().ServerConnecting(sender);
    // The listen error reaches show_error, which records whether it was called on the GUI thread.
    form.Events().ServerListenError(sender, "EBindError", "Address already in use");
    done = true;
  });
  // Waits with the event loop running. Joining first would block the very thread the worker's
  // bodies must reach.
  ASSERT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(form.lblConnectCount()->text(), QStringLiteral("Số người sử dụng: 1."));
  EXPECT_EQ(LogLines(form),
            QStringList{QStringLiteral("Client login: 192.168.1.20  50312 - 2024-03-05 08:15:42")});
  ASSERT_EQ(errors_.size(), 1u);
  // The expected text is a fixed prefix, CRLF, then the error kind and message joined by '>'.
  EXPECT_EQ(errors_[0], QStringLiteral("Error starting WebServer!\r\nEBindError>Address already in use"));
  EXPECT_TRUE(error_on_gui_thread_);
}

// status_line is a stub that counts its calls. A 10 ms period lets the timer fire quickly enough
// for ProcessEventsUntil.
TEST_F(SrvMainFormTest, TheStatusLineIsRenewedOnTheGuiThreadOnceStarted) {
  int asked = 0;
  bool off_gui_thread = false;
  options_.status_period_ms = 10;
  options_.status_line = [&] {
    // |= keeps an off-thread call flagged even if later calls come on the GUI thread.
    off_gui_thread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    return "Lượt gọi/giây: " + std::to_string(++asked) + ",0 | p99: - | Kết nối CSDL: 0/200 | Phiên làm việc: 0";
  };
  TsrvMainForm form(options_);
  bool started = false;
  TsrvMainForm::ServerHooks hooks;
  hooks.start = [&] { started = true; };
  // Pumps events before FormCreate to show no status figures are asked for while the server is not
  // started.
  QCoreApplication::processEvents();
  EXPECT_EQ(asked, 0);  // no figures before the server runs
  form.FormCreate(hooks);
  ASSERT_TRUE(started);
  EXPECT_EQ(asked, 1);  // shown at once
  // A second call proves the timer renews the line, rather than it being set only once at start.
  ASSERT_TRUE(ProcessEventsUntil([&] { return asked >= 2; }));
  EXPECT_FALSE(off_gui_thread);
  EXPECT_TRUE(form.lblStatus()->text().startsWith(QStringLiteral("Lượt gọi/giây: ")));
  // A busy server's line still fits in the strip beside the buttons.
  const QString busy = QStringLiteral("Lượt gọi/giây: 1500,0 | p99: 120,0 s | Kết nối CSDL: 200/200 | Phiên làm việc: 9999");
  // Measured with the label's own font, so the check follows whichever font family this machine
  // resolved.
  EXPECT_LE(QFontMetrics(form.lblStatus()->font()).horizontalAdvance(busy), form.lblStatus()->width());
}

// Each click launches the program path with /INSTALL or /UNINSTALL as its single argument,
// recorded in click order.
TEST_F(SrvMainFormTest, ButtonsStartTheProgramWithASwitch) {
  TsrvMainForm form(options_);
  form.cxButton1()->click();
  form.cxButton2()->click();
  EXPECT_EQ(launched_, (std::vector<QString>{QStringLiteral("/opt/vorn app/VORNSERVER|/INSTALL"),
                                             QStringLiteral("/opt/vorn app/VORNSERVER|/UNINSTALL")}));
}

// Walks the tray cycle: hidden at start, restored only by a double click, hidden when minimised,
// restored un-minimised by Hin1, and ended by hot1. hot1 hides both the window and the icon and
// calls quit once.
TEST_F(SrvMainFormTest, TrayAndMenuShowHideAndEnd) {
  TsrvMainForm form(options_);
  form.FormCreate({});
  ASSERT_FALSE(form.isVisible());

  // Only a double click restores; a single click or the menu button do not.
  form.TrayActivated(QSystemTrayIcon::Trigger);
  form.TrayActivated(QSystemTrayIcon::Context);
  EXPECT_FALSE(form.isVisible());
  form.TrayActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(form.isVisible());

  // Minimising hides it into the tray.
  form.setWindowState(Qt::WindowMinimized);
  // Hiding follows the minimise through the event loop, so the test pumps events until the window
  // disappears.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.isVisible(); }));

  form.Hin1()->trigger();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());

  EXPECT_EQ(quits_, 0);
  form.hot1()->trigger();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.Tray()->isVisible());
  EXPECT_EQ(quits_, 1);
}

// hot1 must end the program even when the window was never shown.
TEST_F(SrvMainFormTest, ClosingTheHiddenWindowFromTheMenuEndsTheProgram) {
  TsrvMainForm form(options_);
  form.FormCreate({});
  ASSERT_FALSE(form.isVisible());
  form.hot1()->trigger();
  EXPECT_EQ(quits_, 1);
}

}  // namespace
}  // namespace vorn::shell
