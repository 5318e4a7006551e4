/*
 * Builds and runs a modal message box from a BoxPlan with plain Win32 calls. ShowBoxWindow
 * measures the message and the button captions on the screen DC to size the box, then creates the
 * window with a BoxState from its own stack frame as creation data. It adds one push button per
 * plan entry, disables the thread's other visible enabled windows, and pumps messages until
 * BoxProc records a click. BoxProc reaches the state through GWLP_USERDATA, paints through
 * PaintBox and maps button IDs back to plan indices. InstallShowBoxWindow hands ShowBoxWindow to
 * SetShowBoxBackend.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "protocol/text/wide_text_win.h"
#include "shell/show_box_window.h"

namespace vorn::shell {

namespace {

constexpr wchar_t kClassName[] = L"TShowBoxForm";
constexpr int kCaptionHeight = 34;
constexpr int kMargin = 16;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 8;
// Button control IDs are kFirstButtonId plus the plan index, so WM_COMMAND and DM_GETDEFID can
// convert between the two by subtraction and addition.
constexpr int kFirstButtonId = 1000;
constexpr COLORREF kCaptionTop = RGB(0xFF, 0xD9, 0xAA);
constexpr COLORREF kCaptionBottom = RGB(0xFF, 0xBB, 0x6E);

// Lives on ShowBoxWindow's stack and is reached from BoxProc through GWLP_USERDATA. result starts
// as the plan's default result and changes only on a click; done ends the message loop.
struct BoxState {
  const BoxPlan* plan;
  std::wstring caption;
  std::wstring message;
  HFONT caption_font;
  HFONT message_font;
  HFONT button_font;
  RECT message_rect;
  int result;
  bool done = false;
};

// A COLORREF keeps red in the low byte, green at shift 8 and blue at shift 16, so Channel(c, 8)
// yields green.
int Channel(COLORREF c, int shift) { return (c >> shift) & 0xFF; }

void PaintBox(HWND hwnd, BoxState& box) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  // The caption bar, shaded top to bottom one line at a time.
  for (int y = 0; y < kCaptionHeight; ++y) {
    // Linear blend over the bar's 34 rows, dividing by 33 so that row 0 gets the top colour and
    // row 33 the bottom one exactly; for green, 217 + (187 - 217) * 33 / 33 = 187.
    auto mix = [&](int shift) {
      return Channel(kCaptionTop, shift) +
             (Channel(kCaptionBottom, shift) - Channel(kCaptionTop, shift)) * y / (kCaptionHeight - 1);
    };
    HBRUSH brush = CreateSolidBrush(RGB(mix(0), mix(8), mix(16)));
    RECT line{0, y, client.right, y + 1};
    FillRect(dc, &line, brush);
    DeleteObject(brush);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc, box.caption_font);
  RECT bar{0, 0, client.right, kCaptionHeight};
  DrawTextW(dc, box.caption.c_str(), -1, &bar, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, box.message_font);
  RECT text = box.message_rect;
  DrawTextW(dc, box.message.c_str(), -1, &text, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  }
  // Messages that come before WM_NCCREATE, and any after the pointer is cleared at teardown, find
  // no state and fall through to DefWindowProcW.
  auto* box = reinterpret_cast<BoxState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (box == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_PAINT:
      PaintBox(hwnd, *box);
      return 0;
    case WM_COMMAND: {
      // Maps the control ID back to a plan index; the range check drops commands from IDs that are
      // not buttons of this plan.
      const int index = LOWORD(wparam) - kFirstButtonId;
      if (HIWORD(wparam) == BN_CLICKED && index >= 0 && index < static_cast<int>(box->plan->buttons.size())) {
        box->result = box->plan->buttons[static_cast<std::size_t>(index)].result;
        box->done = true;
      }
      return 0;
    }
    case DM_GETDEFID:
      // IsDialogMessageW asks for this when Enter is pressed and then sends BN_CLICKED for that
      // ID; a default_index of 1 answers 1001.
      return MAKELRESULT(kFirstButtonId + static_cast<int>(box->plan->default_index), DC_HASDEFID);
    case WM_CLOSE:
      return 0;  // only a button closes the box
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

HFONT MakeFont(int points, int weight, const wchar_t* face, int dpi) {
  // A negative height asks for a character height in pixels; at 96 DPI, 14 points gives MulDiv(14,
  // 96, 72) = 19.
  return CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
}

}  // namespace

int ShowBoxWindow(const BoxPlan& plan) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &BoxProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  // On later calls the class already exists and registration fails; the result is ignored, so the
  // first registration keeps serving.
  RegisterClassExW(&wc);

  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  BoxState box{&plan, Wide(plan.caption), Wide(plan.message), MakeFont(14, FW_BOLD, L"Tahoma", dpi),
               MakeFont(12, FW_NORMAL, L"Tahoma", dpi), MakeFont(8, FW_NORMAL, L"Tahoma", dpi), RECT{},
               plan.DefaultResult()};

  // Size the box around the message and the row of buttons.
  RECT measured{0, 0, 600, 0};
  HGDIOBJ old = SelectObject(screen, box.message_font);
  // DT_CALCRECT draws nothing: the text wraps at 600 pixels and the rectangle's bottom is set to
  // the height it needs.
  DrawTextW(screen, box.message.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(screen, box.button_font);
  std::vector<int> widths;
  int buttons_width = 0;
  for (const BoxButton& b : plan.buttons) {
    const std::wstring caption = Wide(b.caption);
    SIZE size{};
    GetTextExtentPoint32W(screen, caption.c_str(), static_cast<int>(caption.size()), &size);
    // Each button is at least 89 pixels wide, else the caption plus 24: an 80-pixel caption gives
    // 104. buttons_width also counts one gap after every button.
    widths.push_back(std::max(89, static_cast<int>(size.cx) + 24));
    buttons_width += widths.back() + kButtonGap;
  }
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  // For buttons of 89 and 104 pixels, buttons_width = 209; with a 300-pixel message the client is
  // max(300, 209) + 32 = 332 wide.
  const int client_width = std::max<int>(measured.right, buttons_width) + 2 * kMargin;
  const int client_height = kCaptionHeight + kMargin + measured.bottom + kMargin + kButtonHeight + kMargin;
  box.message_rect = RECT{kMargin, kCaptionHeight + kMargin, client_width - kMargin,
                          kCaptionHeight + kMargin + measured.bottom};

  const DWORD style = WS_POPUP | WS_BORDER;
  RECT frame{0, 0, client_width, client_height};
  // Grows the rectangle by the border so that the client area keeps the computed size; x and y
  // then centre the frame on the primary screen.
  AdjustWindowRectEx(&frame, style, FALSE, WS_EX_TOPMOST);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // Passing &box as creation data lets BoxProc store it at WM_NCCREATE. The window is destroyed
  // before this function returns, so the pointer never outlives the state.
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, kClassName, box.caption.c_str(), style, x, y,
                              width, height, nullptr, nullptr, instance, &box);
  if (hwnd == nullptr) {
    DeleteObject(box.caption_font);
    DeleteObject(box.message_font);
    DeleteObject(box.button_font);
    return plan.DefaultResult();
  }
  // Cancels the trailing gap counted in buttons_width, so the row ends at the right margin: 332 -
  // 16 - 209 + 8 = 115, giving buttons at 115–204 and 212–316.
  int bx = client_width - kMargin - buttons_width + kButtonGap;
  HWND default_button = nullptr;
  for (std::size_t i = 0; i < plan.buttons.size(); ++i) {
    const bool is_default = i == plan.default_index;
    HWND button = CreateWindowExW(0, L"BUTTON", Wide(plan.buttons[i].caption).c_str(),
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | (is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                                  bx, client_height - kMargin - kButtonHeight, widths[i], kButtonHeight, hwnd,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstButtonId + i)), instance, nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(box.button_font), FALSE);
    if (is_default) default_button = button;
    bx += widths[i] + kButtonGap;
  }

  // Modal: the program's other windows wait until a button is pressed.
  std::vector<HWND> disabled;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM data) -> BOOL {
        auto* list = reinterpret_cast<std::vector<HWND>*>(data);
        if (IsWindowVisible(w) && IsWindowEnabled(w)) list->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&disabled));
  // Keeps the box itself enabled if the enumeration listed it.
  std::erase(disabled, hwnd);
  for (HWND w : disabled) EnableWindow(w, FALSE);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  if (default_button != nullptr) SetFocus(default_button);

  MSG msg;
  bool quit = false;
  while (!box.done) {
    // GetMessageW returns 0 for WM_QUIT and -1 on failure. Both end the loop with the default
    // result, but only WM_QUIT is reposted.
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      quit = got == 0;
      break;
    }
    // Lets Tab move between the buttons and Enter press the default one; all other messages,
    // including those for other windows of the thread, are dispatched as usual.
    if (!IsDialogMessageW(hwnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  for (HWND w : disabled) EnableWindow(w, TRUE);
  // Cleared before DestroyWindow so that messages sent during destruction go straight to
  // DefWindowProcW.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  DestroyWindow(hwnd);
  DeleteObject(box.caption_font);
  DeleteObject(box.message_font);
  DeleteObject(box.button_font);
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));  // the caller's loop must see it too
  return box.result;
}

void InstallShowBoxWindow() { (void)SetShowBoxBackend(&ShowBoxWindow); }

}  // namespace vorn::shell
