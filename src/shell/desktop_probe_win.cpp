#include <windows.h>

#include "protocol/text/wide_text_win.h"
#include "shell/desktop_probe.h"

namespace vorn::shell {

std::string MissingDesktopReason() {
  HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  if (station == nullptr ||
      !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr)) {
    return "no window station: " + SystemErrorText(GetLastError());
  }
  if ((flags.dwFlags & WSF_VISIBLE) == 0) return "the window station is not interactive";
  // A window of a system class, never shown: whether the system can make
  // windows here at all.
  SetLastError(ERROR_SUCCESS);
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) {
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? "no window can be created" : "no window can be created: " + SystemErrorText(error);
  }
  DestroyWindow(probe);
  return std::string();
}

}  // namespace vorn::shell
