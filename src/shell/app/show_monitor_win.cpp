// vorn-show-monitor.exe: asks a running VORNSERVER.exe to show its monitor
// window, as a double click on its tray icon does. For the screenshot script,
// where no notification area can be clicked. Exit status 1 when no monitor
// window exists.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The tray icon's callback message (srv_main_window_win.cpp).
  constexpr UINT kTrayMessage = WM_APP + 2;
  for (int i = 0; i < 100; ++i) {
    if (HWND window = FindWindowW(L"TsrvMainForm", nullptr)) {
      PostMessageW(window, kTrayMessage, 1, WM_LBUTTONDBLCLK);
      return 0;
    }
    Sleep(100);
  }
  return 1;
}
