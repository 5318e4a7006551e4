// Needs a desktop (see srv_main_window_win_test.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/show_box.h"
#include "shell/show_box_window.h"

namespace vorn::shell {
namespace {

struct Seen {
  std::vector<std::wstring> buttons;
  std::wstring default_button;
  bool topmost = false;
};

// Waits until the box is shown (its buttons exist by then), notes its
// buttons, then clicks the one captioned `press`. When that cannot be done
// the box's thread is asked to quit, so that the test fails instead of
// waiting forever for a click.
void PressWhenShown(const wchar_t* press, DWORD box_thread, Seen& seen) {
  HWND box = nullptr;
  for (int i = 0; i < 3000; ++i) {
    box = FindWindowW(L"TShowBoxForm", nullptr);
    if (box != nullptr && IsWindowVisible(box)) break;
    box = nullptr;
    Sleep(10);
  }
  if (box == nullptr) {
    PostThreadMessageW(box_thread, WM_QUIT, 0, 0);
    return;
  }
  seen.topmost = (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  HWND target = nullptr;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t text[64] = {};
    GetWindowTextW(child, text, 64);
    seen.buttons.push_back(text);
    if ((GetWindowLongW(child, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) seen.default_button = text;
    if (seen.buttons.back() == press) target = child;
  }
  if (target != nullptr) {
    PostMessageW(target, BM_CLICK, 0, 0);
  } else {
    PostThreadMessageW(box_thread, WM_QUIT, 0, 0);
  }
}

TEST(ShowBoxWindow, ShowsThePlansButtonsAndAnswersThePressedOne) {
  struct Case {
    TMsgDlgButtons buttons;
    TMsgDlgBtn default_button;
    const wchar_t* press;
    std::vector<std::wstring> expected_buttons;
    std::wstring expected_default;
    int expected_result;
  };
  const Case cases[] = {
      {ButtonSet({mbOK, mbCancel}), mbCancel, L"&Hủy bỏ", {L"&Quay ra", L"&Hủy bỏ"}, L"&Hủy bỏ", 2},
      {ButtonSet({mbOK}), mbOK, L"&Quay ra", {L"&Quay ra"}, L"&Quay ra", 1},
      {ButtonSet({mbYes, mbNo}), mbHelp, L"&Không", {L"Có", L"&Không"}, L"Có", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_result);
    const BoxPlan plan = PlanShowBox(u"Chú ý", u"Thông tin", c.buttons, c.default_button);
    Seen seen;
    const DWORD this_thread = GetCurrentThreadId();
    std::thread presser([&] { PressWhenShown(c.press, this_thread, seen); });
    const int result = ShowBoxWindow(plan);
    presser.join();
    EXPECT_EQ(result, c.expected_result);
    EXPECT_EQ(seen.buttons, c.expected_buttons);
    EXPECT_EQ(seen.default_button, c.expected_default);
    EXPECT_TRUE(seen.topmost);
  }
}

}  // namespace
}  // namespace vorn::shell
