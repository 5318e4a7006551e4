#ifndef VORN_SHELL_MONITOR_EVENTS_H_
#define VORN_SHELL_MONITOR_EVENTS_H_

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "http/http_server.h"
#include "server/data_module.h"

namespace vorn::shell {

// What a monitor shows: two labels, the status line of live figures, a log
// that only grows, and a modal error box. Implemented by the window and by
// the console monitor.
class MonitorView {
 public:
  virtual ~MonitorView() = default;
  // True on the thread that may touch the view. Thread-safe.
  [[nodiscard]] virtual bool OnViewThread() const = 0;
  virtual void SetLabel1(const std::string& text) = 0;
  virtual void SetConnectCount(const std::string& text) = 0;
  // The figures' line (status/status_line.h), renewed every few seconds.
  virtual void SetStatusLine(const std::string& text) = 0;
  virtual void AppendLog(const std::string& line) = 0;
  // Returns when the user has closed the box.
  virtual void ShowListenError(const std::string& text) = 0;
};

// The seven data-module event handlers of a monitor. Each may be entered on
// any thread; off the view's thread it has the sender run it there and waits
// (EventSender::Synchronize), so the view is only touched on its thread.
class MonitorEvents {
 public:
  using Clock = std::function<std::tm()>;

  // `view` outlives this object; `clock` gives the local time.
  explicit MonitorEvents(MonitorView& view, Clock clock = LocalClock());

  void ServerListenStart(http::EventSender& sender);
  void ServerListenStop(http::EventSender& sender);
  void ServerListenError(http::EventSender& sender, std::string_view kind, std::string_view message);
  void ServerConnecting(http::EventSender& sender);
  void ServerDisconnecting(http::EventSender& sender);
  void ClientConnect(http::EventSender& sender);
  void ClientDisConnect(http::EventSender& sender);

  // Attaches the seven handlers to `dm`'s events; this object must outlive
  // every event `dm` raises.
  void AttachTo(TdmdmSrvr& dm);

  [[nodiscard]] static Clock LocalClock();

 private:
  // Runs `body` on the view's thread. If the sender cannot bring it there
  // (no runner, or the program is ending), the view is left alone.
  void OnViewThread(http::EventSender& sender, const std::function<void()>& body);

  MonitorView& view_;
  Clock clock_;
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_MONITOR_EVENTS_H_
