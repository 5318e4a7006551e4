#ifndef VORN_SHELL_GUI_OFFSCREEN_APP_H_
#define VORN_SHELL_GUI_OFFSCREEN_APP_H_

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace vorn::shell {

// The one application object of a GUI test process, on the offscreen
// platform so that tests need no display. Created on first use; the thread
// that calls it first is the GUI thread.
inline QApplication& OffscreenApp() {
  static int argc = 1;
  static char name[] = "vorn_shell_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Runs the event loop until `done` holds, within a generous deadline.
// Returns whether it holds.
inline bool ProcessEventsUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vorn::shell

#endif  // VORN_SHELL_GUI_OFFSCREEN_APP_H_
