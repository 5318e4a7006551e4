/*
 * Implements the monitor's seven event handlers. Each builds its texts from the sender's figures
 * and the clock and passes them to the MonitorView. Every handler goes through OnViewThread: on
 * the view's thread the body runs at once; otherwise it is handed to the sender's Synchronize and
 * runs only if it then finds itself on the view's thread. AttachTo binds the handlers to the data
 * module's callbacks.
 */
#include "shell/monitor_events.h"

#include <utility>

#include "shell/monitor_texts.h"

namespace vorn::shell {

MonitorEvents::MonitorEvents(MonitorView& view, Clock clock) : view_(view), clock_(std::move(clock)) {}

MonitorEvents::Clock MonitorEvents::LocalClock() {
  // Wraps LocalNow as a Clock; tests pass a fixed time instead.
  return [] { return LocalNow(); };
}

void MonitorEvents::OnViewThread(http::EventSender& sender, const std::function<void()>& body) {
  if (view_.OnViewThread()) {
    body();
    return;
  }
  // The check is repeated inside because a sender without a runner calls the function on this same
  // worker thread, and the view must then stay untouched.
  sender.Synchronize([&] {
    if (view_.OnViewThread()) body();
  });
}

void MonitorEvents::ServerListenStart(http::EventSender& sender) {
  OnViewThread(sender, [&] {
    view_.SetLabel1(ListenStartLabel(sender.LocalPort()));
    view_.AppendLog(kServerStartedLine);
  });
}

void MonitorEvents::ServerListenStop(http::EventSender& sender) {
  OnViewThread(sender, [&] {
    view_.SetLabel1(kNotListeningLabel);
    view_.AppendLog(kServerStoppedLine);
  });
}

void MonitorEvents::ServerListenError(http::EventSender& sender, std::string_view kind, std::string_view message) {
  // Built before the handover so the body only has to show a finished string.
  const std::string text = ListenErrorText(kind, message);
  OnViewThread(sender, [&] { view_.ShowListenError(text); });
}

void MonitorEvents::ServerConnecting(http::EventSender& sender) {
  OnViewThread(sender, [&] {
    // true is passed for the server-side connect and disconnect events, which the tests expect to
    // show a trailing dot after the count; the client events pass false.
    view_.SetConnectCount(ConnectCountText(sender.OpenCount(), true));
    view_.AppendLog(ClientLoginLine(sender.PeerAddr(), sender.PeerPort(), clock_()));
  });
}

void MonitorEvents::ServerDisconnecting(http::EventSender& sender) {
  OnViewThread(sender, [&] { view_.SetConnectCount(ConnectCountText(sender.OpenCount(), true)); });
}

void MonitorEvents::ClientConnect(http::EventSender& sender) {
  OnViewThread(sender, [&] { view_.SetConnectCount(ConnectCountText(sender.OpenCount(), false)); });
}

void MonitorEvents::ClientDisConnect(http::EventSender& sender) {
  OnViewThread(sender, [&] {
    view_.SetConnectCount(ConnectCountText(sender.OpenCount(), false));
    view_.AppendLog(ClientLogoutLine(sender.PeerAddr(), sender.PeerPort(), clock_()));
  });
}

void MonitorEvents::AttachTo(TdmdmSrvr& dm) {
  // Each lambda captures only this; the sender and error texts arrive with each event.
  dm.OnStart = [this](http::EventSender& s) { ServerListenStart(s); };
  dm.OnStop = [this](http::EventSender& s) { ServerListenStop(s); };
  dm.OnError = [this](http::EventSender& s, std::string_view kind, std::string_view message) {
    ServerListenError(s, kind, message);
  };
  dm.OnConnect = [this](http::EventSender& s) { ServerConnecting(s); };
  dm.OnDisconnect = [this](http::EventSender& s) { ServerDisconnecting(s); };
  dm.OnClientConnect = [this](http::EventSender& s) { ClientConnect(s); };
  dm.OnClientDisconnect = [this](http::EventSender& s) { ClientDisConnect(s); };
}

}  // namespace vorn::shell
