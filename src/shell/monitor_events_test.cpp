/*
 * Tests MonitorEvents against a RecordingView, which logs each view call as text and flags any
 * call made off its thread, and a FakeSender that counts Synchronize calls. One table checks each
 * handler's texts when raised on the view's thread. ViewThread, a small task loop whose poster
 * waits for each task, stands in for a GUI thread, so worker events can be checked for thread and
 * order. A sender with no runner shows the view is left alone.
 */
#include "shell/monitor_events.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::shell {
namespace {

// The view records every call with the thread it came on.
class RecordingView : public MonitorView {
 public:
  explicit RecordingView(std::thread::id view_thread) : view_thread_(view_thread) {}
  // Compares with the id given at construction, which in the threaded tests is the ViewThread's
  // own thread.
  bool OnViewThread() const override { return std::this_thread::get_id() == view_thread_; }
  void SetLabel1(const std::string& t) override { Record("Label1=" + t); }
  void SetConnectCount(const std::string& t) override { Record("lblConnectCount=" + t); }
  void SetStatusLine(const std::string& t) override { Record("lblStatus=" + t); }
  void AppendLog(const std::string& l) override { Record("log:" + l); }
  void ShowListenError(const std::string& t) override { Record("error:" + t); }

  std::vector<std::string> calls;
  bool touched_off_thread = false;

 private:
  void Record(std::string s) {
    // Flags the call but still records it, so a test can see both what was done and that it came
    // on the wrong thread.
    if (!OnViewThread()) touched_off_thread = true;
    calls.push_back(std::move(s));
  }
  std::thread::id view_thread_;
};

// A connection as the listener reports it; Synchronize hands the function
// to `runner` (none: runs it at once, like a listener without a runner).
class FakeSender : public http::EventSender {
 public:
  std::string PeerAddr() const override { return addr; }
  std::string PeerPort() const override { return port; }
  std::string LocalPort() const override { return local_port; }
  int OpenCount() const override { return open_count; }
  void Synchronize(const std::function<void()>& fn) override {
    // Counted before dispatch so tests can tell whether a handler went through the sender at all.
    ++synchronized;
    if (runner) {
      runner(fn);
    } else {
      fn();
    }
  }

  std::string addr = "192.168.1.20";
  std::string port = "50312";
  std::string local_port = "8181";
  int open_count = 1;
  int synchronized = 0;
  std::function<void(const std::function<void()>&)> runner;
};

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

// Each case uses a fresh view and sender on the test's own thread, so every handler must run
// directly and Synchronize must stay at zero.
TEST(MonitorEvents, EachHandlerShowsItsTexts) {
  struct Case {
    const char* name;
    std::function<void(MonitorEvents&, http::EventSender&)> raise;
    int open_count;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"listen start", [](MonitorEvents& e, http::EventSender& s) { e.ServerListenStart(s); }, 0,
       {"Label1=Server started. Port: 8181", "log:Server started."}},
      {"listen stop", [](MonitorEvents& e, http::EventSender& s) { e.ServerListenStop(s); }, 0,
       {"Label1=Server not listening.", "log:Server stopped."}},
      {"listen error",
       [](MonitorEvents& e, http::EventSender& s) { e.ServerListenError(s, "EBindError", "Address in use"); }, 0,
       {"error:Error starting WebServer!\r\nEBindError>Address in use"}},
      {"client connect", [](MonitorEvents& e, http::EventSender& s) { e.ClientConnect(s); }, 1,
       {"lblConnectCount=Số người sử dụng: 1"}},
      {"connecting", [](MonitorEvents& e, http::EventSender& s) { e.ServerConnecting(s); }, 1,
       {"lblConnectCount=Số người sử dụng: 1.", "log:Client login: 192.168.1.20  50312 - 2024-03-05 08:15:42"}},
      {"disconnecting: the closing connection still counts",
       [](MonitorEvents& e, http::EventSender& s) { e.ServerDisconnecting(s); }, 1,
       {"lblConnectCount=Số người sử dụng: 1."}},
      {"client disconnect", [](MonitorEvents& e, http::EventSender& s) { e.ClientDisConnect(s); }, 0,
       {"lblConnectCount=Số người sử dụng: 0",
        "log:Client logout: 192.168.1.20  50312 - 2024-03-05 08:15:42"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingView view(std::this_thread::get_id());
    MonitorEvents events(view, &FixedTime);
    FakeSender sender;
    sender.open_count = c.open_count;
    c.raise(events, sender);
    EXPECT_EQ(view.calls, c.calls);
    EXPECT_EQ(sender.synchronized, 0);  // already on the view's thread
  }
}

// A view thread that runs posted functions; the poster waits for each.
class ViewThread {
 public:
  // thread_ is declared last, so mu_, cv_, tasks_ and quit_ exist before Loop starts using them.
  ViewThread() : thread_([this] { Loop(); }) {}
  // Setting quit_ does not drop queued tasks: Loop returns only once the queue is empty.
  ~ViewThread() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  [[nodiscard]] std::thread::id id() const { return thread_.get_id(); }
  void RunAndWait(const std::function<void()>& fn) {
    // done lives in this frame and the task captures it by reference; that holds because this
    // function returns only after done is set.
    bool done = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      tasks_.push_back([&] {
        fn();
        // done is set under mu_ so the waiter's predicate sees it; Loop's notify_all after the
        // task wakes the waiter.
        std::lock_guard<std::mutex> l(mu_);
        done = true;
      });
    }
    cv_.notify_all();
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return done; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // Unlocked while the task runs, because the task locks mu_ itself to set done.
      lock.unlock();
      task();
      cv_.notify_all();
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  std::thread thread_;
};

// The runner posts each body to the view thread and waits, so the four events arrive one at a time
// and their view calls record in order.
TEST(MonitorEvents, WorkerThreadEventsReachTheViewOnItsThreadAndInOrder) {
  ViewThread view_thread;
  RecordingView view(view_thread.id());
  MonitorEvents events(view, &FixedTime);
  FakeSender sender;
  sender.runner = [&](const std::function<void()>& fn) { view_thread.RunAndWait(fn); };

  // open_count starts at 1 from the sender's default, hence the count of 1 for the first two
  // events.
  events.ClientConnect(sender);
  events.ServerConnecting(sender);
  sender.open_count = 1;
  events.ServerDisconnecting(sender);
  sender.open_count = 0;
  events.ClientDisConnect(sender);

  EXPECT_EQ(sender.synchronized, 4);
  EXPECT_FALSE(view.touched_off_thread);
  EXPECT_EQ(view.calls, (std::vector<std::string>{
                            "lblConnectCount=Số người sử dụng: 1",
                            "lblConnectCount=Số người sử dụng: 1.",
                            "log:Client login: 192.168.1.20  50312 - 2024-03-05 08:15:42",
                            "lblConnectCount=Số người sử dụng: 1.",
                            "lblConnectCount=Số người sử dụng: 0",
                            "log:Client logout: 192.168.1.20  50312 - 2024-03-05 08:15:42",
                        }));
}

TEST(MonitorEvents, WithoutAWayToTheViewThreadTheViewIsLeftAlone) {
  // A listener without a runner runs the function on the worker itself; the
  // view must not be touched there.
  ViewThread view_thread;
  RecordingView view(view_thread.id());
  MonitorEvents events(view, &FixedTime);
  FakeSender sender;
  // Without a runner, Synchronize runs the body here, off the view thread, and the inner check
  // skips it. Synchronize is therefore counted twice, yet the view gets no calls.
  events.ServerListenStart(sender);
  events.ServerListenError(sender, "EBindError", "x");
  EXPECT_EQ(sender.synchronized, 2);
  EXPECT_TRUE(view.calls.empty());
  EXPECT_FALSE(view.touched_off_thread);
}

}  // namespace
}  // namespace vorn::shell
