// Needs a desktop: under wine, an X display (the Windows test script runs
// these under Xvfb). Without one the window cannot be created and the tests
// fail.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "log/log.h"
#include "server/data_module.h"
#include "shell/monitor_texts.h"
#include "shell/srv_main_window.h"
#include "shell/win_main_thread_runner.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;

// Runs the message loop until `done` holds or 10 s have passed.
bool PumpUntil(const std::function<bool()>& done) {
  // Returns false on timeout so that the caller's EXPECT reports the failure instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    // Drains everything queued for this thread, such as posted work and timer messages, before
    // checking the condition again.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
  return true;
}

TEST(TsrvMainWindow, StartsHiddenWithTheTrayIconAndShowsTheServerStart) {
  // One directory per process ID, so parallel runs do not share files.
  const fs::path app = fs::temp_directory_path() / ("vorn_window_test_" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(app);
  TdmdmSrvr::Options dm_options;
  dm_options.exe_path = (app / "VORNSERVER.exe").string();
  dm_options.port = 0;
  dm_options.shutdown_db_client_on_stop = false;
  auto dm = std::make_unique<TdmdmSrvr>(std::move(dm_options));
  WinMainThreadRunner runner;
  dm->httpSERVER().SetMainThreadRunner(runner.AsRunner());

  TsrvMainWindow::Options options;
  options.program_path = (app / "VORNSERVER.exe").string();
  TsrvMainWindow window(std::move(options));
  // ASSERT ends the test here, because every check below needs real controls.
  ASSERT_TRUE(window.Created()) << "no desktop to create the window on (DISPLAY for wine?)";
  EXPECT_EQ(window.Label1Text(), kInitialCountLabel);
  EXPECT_EQ(window.ConnectCountText(), kInitialCountLabel);

  TsrvMainWindow::ServerHooks hooks;
  hooks.attach = [&](MonitorEvents& events) { events.AttachTo(*dm); };
  hooks.start = [&] { dm->Start(); };
  window.FormCreate(hooks);

  EXPECT_TRUE(window.TrayIconAdded());
  // FormCreate adds the icon but never shows the window.
  EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(window.Handle()))) << "only the tray icon shows at start";
  // The log line is awaited by pumping, since it is not there the moment FormCreate returns.
  EXPECT_TRUE(PumpUntil([&] { return window.LogText() == kServerStartedLine; })) << window.LogText();
  // Only the prefix is checked; rfind at position 0 is a starts-with test, and the port number is
  // not fixed.
  EXPECT_EQ(window.Label1Text().rfind("Server started. Port: ", 0), 0u) << window.Label1Text();

  window.Hin1Click();
  EXPECT_TRUE(IsWindowVisible(static_cast<HWND>(window.Handle())));
  RECT client{};
  GetClientRect(static_cast<HWND>(window.Handle()), &client);
  // Matches kClientWidth and kClientHeight, because AdjustWindowRectEx sized the frame around
  // those pixel values.
  EXPECT_EQ(client.right, 645);
  EXPECT_EQ(client.bottom, 309);

  dm->Stop();
  EXPECT_TRUE(PumpUntil([&] { return window.Label1Text() == kNotListeningLabel; })) << window.Label1Text();
  // Two lines joined by the separator AppendLog inserts.
  EXPECT_EQ(window.LogText(), std::string(kServerStartedLine) + "\r\n" + kServerStoppedLine);
  runner.Shutdown();
  dm.reset();
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing.
  fs::remove_all(app, ec);
}

TEST(TsrvMainWindow, RenewsTheStatusLineOnItsOwnThreadOnceStarted) {
  const DWORD window_thread = GetCurrentThreadId();
  int asked = 0;
  bool off_thread = false;
  TsrvMainWindow::Options options;
  options.program_path = "VORNSERVER.exe";
  options.status_period_ms = 10;
  // Counts each call and notes any that arrives off the window's thread.
  options.status_line = [&] {
    off_thread |= GetCurrentThreadId() != window_thread;
    return "Lượt gọi/giây: " + std::to_string(++asked) + ",0 | p99: - | Kết nối CSDL: 0/200 | Phiên làm việc: 0";
  };
  TsrvMainWindow window(std::move(options));
  ASSERT_TRUE(window.Created()) << "no desktop to create the window on (DISPLAY for wine?)";
  EXPECT_EQ(window.StatusLineText(), "");  // no figures before the server runs
  // Empty hooks: each one is checked and skipped, so only the status line and its timer start.
  window.FormCreate({});
  // FormCreate asks once itself, before any timer tick.
  EXPECT_EQ(asked, 1);  // shown at once
  ASSERT_TRUE(PumpUntil([&] { return asked >= 2; }));
  // The second call came from WM_TIMER, dispatched by PumpUntil on this thread.
  EXPECT_FALSE(off_thread);
  EXPECT_EQ(window.StatusLineText().rfind("Lượt gọi/giây: ", 0), 0u) << window.StatusLineText();
}

}  // namespace
}  // namespace vorn::shell
