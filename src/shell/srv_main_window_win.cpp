/*
 * Runs the server monitor as a fixed-size Win32 window owned by a hidden popup, so only its
 * notification-area icon stands for it. The constructor builds the window and its child controls.
 * FormCreate then adds the tray icon, runs the server hooks in order and starts the status timer.
 * WindowProc forwards messages to HandleMessage through GWLP_USERDATA. Minimising hides the
 * window, while a double click or the tray menu shows it again or closes it. WM_DESTROY removes
 * the icon, clears window_ so that the view setters become no-ops, and posts the quit message that
 * ends RunMessageLoop.
 */
#include <windows.h>
#include <shellapi.h>

#include "protocol/text/wide_text_win.h"
#include "shell/monitor_texts.h"
#include "shell/srv_main_window.h"

namespace vorn::shell {

namespace {

constexpr wchar_t kClassName[] = L"TsrvMainForm";
constexpr UINT kTrayMessage = WM_APP + 2;
constexpr UINT kTrayId = 1;
constexpr UINT_PTR kStatusTimerId = 1;
// Consecutive IDs 101 to 104: the first two belong to the buttons, the last two to the tray menu
// entries, and all arrive through the same WM_COMMAND case.
enum : int { kIdInstall = 101, kIdUninstall, kIdShow, kIdExit };

// Sizes at 96 DPI; the window is fixed-size.
constexpr int kClientWidth = 645;
constexpr int kClientHeight = 309;
constexpr int kLogHeight = 252;

HWND H(void* p) { return static_cast<HWND>(p); }

// The buffer holds n characters plus the terminator GetWindowTextW writes, then shrinks back to n;
// an empty control yields an empty UTF-8 string.
std::string TextOf(void* control) {
  const int n = GetWindowTextLengthW(H(control));
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(H(control), text.data(), n + 1);
  text.resize(static_cast<std::size_t>(n));
  return Narrow(text);
}

HICON ProgramIcon() {
  // Icon resource 1 of the executable, falling back to the stock application icon when it is
  // absent.
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  return icon != nullptr ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TsrvMainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // While CreateWindowExW runs, window_ is still null, and after WM_DESTROY or the destructor it
  // is null again. Those messages go to DefWindowProcW, so HandleMessage only ever sees the live
  // window.
  if (self != nullptr && self->Handle() == hwnd) {
    return static_cast<LRESULT>(self->HandleMessage(msg, wparam, lparam));
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

HWND Child(const wchar_t* cls, const std::string& text, DWORD style, int x, int y, int w, int h, HWND parent,
           int id, HFONT font) {
  // Static controls pass ID 0. The font is set without a redraw, since the window is not yet
  // shown.
  HWND child = CreateWindowExW(0, cls, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

}  // namespace

TsrvMainWindow::TsrvMainWindow(Options options, MonitorEvents::Clock clock)
    : options_(std::move(options)), events_(*this, std::move(clock)), thread_id_(GetCurrentThreadId()) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = instance;
  wc.hIcon = ProgramIcon();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);

  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  // Tahoma 8 point: 11 pixels high at 96 DPI.
  font_ = CreateFontW(-MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Tahoma");

  // The owner keeps the window off the taskbar: only the tray icon shows.
  owner_ = CreateWindowExW(0, L"STATIC", L"VORNSERVER", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  // Created without WS_VISIBLE at 0,0, so it stays hidden until Hin1Click. Passing this lets
  // WindowProc find the object from WM_NCCREATE on.
  window_ = CreateWindowExW(0, kClassName, Wide(std::string(kMonitorCaption)).c_str(), style, 0, 0,
                            frame.right - frame.left, frame.bottom - frame.top, H(owner_), nullptr, instance, this);
  // Without a window no controls exist; Created() returns false, and every setter and text getter
  // returns early.
  if (window_ == nullptr) return;
  HFONT font = static_cast<HFONT>(font_);
  mLog_ = Child(L"EDIT", "", WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0, kClientWidth,
                kLogHeight, H(window_), 0, font);
  // A limit of 0 lifts the edit control's default text cap.
  SendMessageW(H(mLog_), EM_SETLIMITTEXT, 0, 0);  // lines are only appended, never dropped
  // Fills the 57-pixel strip below the log, 309 - 252.
  pnl1_ = Child(L"STATIC", "", 0, 0, kLogHeight, kClientWidth, kClientHeight - kLogHeight, H(window_), 0, font);
  lblConnectCount_ = Child(L"STATIC", kInitialCountLabel, SS_LEFT, 16, kLogHeight + 16, 420, 16, H(window_), 0, font);
  Label1_ = Child(L"STATIC", kInitialCountLabel, SS_LEFT, 16, kLogHeight + 35, 420, 16, H(window_), 0, font);
  // Above the two labels, clear of the buttons: the panel's free strip.
  lblStatus_ = Child(L"STATIC", "", SS_LEFT, 16, kLogHeight + 1, 425, 14, H(window_), 0, font);
  // The buttons sit side by side; the second ends at 544 + 89 = 633, 12 pixels from the right
  // edge.
  cxButton1_ = Child(L"BUTTON", kInstallCaption, BS_PUSHBUTTON, 449, kLogHeight + 16, 89, 33, H(window_),
                     kIdInstall, font);
  cxButton2_ = Child(L"BUTTON", kUninstallCaption, BS_PUSHBUTTON, 544, kLogHeight + 16, 89, 33, H(window_),
                     kIdUninstall, font);
}

TsrvMainWindow::~TsrvMainWindow() {
  // Has to run while window_ is still set, because the icon is identified by the window handle.
  RemoveTrayIcon();
  if (window_ != nullptr) {
    HWND hwnd = H(window_);
    // Clearing the pointer and window_ first routes WM_DESTROY to DefWindowProcW, so destroying
    // the object posts no quit message.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    window_ = nullptr;
    DestroyWindow(hwnd);
  }
  if (owner_ != nullptr) DestroyWindow(H(owner_));
  if (font_ != nullptr) DeleteObject(static_cast<HFONT>(font_));
}

void TsrvMainWindow::FormCreate(const ServerHooks& hooks) {
  // Logging starts even when there is no window; the icon is added before attach and start, so it
  // exists when the first events arrive.
  if (hooks.start_logging) hooks.start_logging();
  if (window_ != nullptr) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = H(window_);
    data.uID = kTrayId;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = ProgramIcon();
    const std::wstring tip = Wide(std::string(kMonitorCaption));
    // The zeroed struct keeps the last element as the terminator, and a longer caption is cut to
    // fit.
    wcsncpy(data.szTip, tip.c_str(), sizeof(data.szTip) / sizeof(data.szTip[0]) - 1);
    // Recorded only on success, so RemoveTrayIcon deletes only an icon that was actually added.
    tray_added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  }
  // The window itself stays hidden until "Hiện" or a double click.
  if (hooks.attach) hooks.attach(events_);
  if (hooks.start) hooks.start();
  if (window_ != nullptr && options_.status_line) {
    SetStatusLine(options_.status_line());  // at once, not a period later
    // With no timer procedure, WM_TIMER is queued to the window and runs status_line on the
    // window's thread.
    SetTimer(H(window_), kStatusTimerId, options_.status_period_ms, nullptr);
  }
}

// Callable any number of times: the flag is reset after the first deletion. WM_CLOSE, WM_DESTROY
// and the destructor each call it.
void TsrvMainWindow::RemoveTrayIcon() {
  if (!tray_added_ || window_ == nullptr) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = H(window_);
  data.uID = kTrayId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  tray_added_ = false;
}

void TsrvMainWindow::Launch(const wchar_t* the_switch) {
  // "open" never asks for elevation: without administrator rights the
  // started program reports the access failure itself.
  ShellExecuteW(nullptr, L"open", Wide(options_.program_path).c_str(), the_switch, nullptr, SW_SHOWNORMAL);
}

void TsrvMainWindow::cxButton1Click() { Launch(L"/INSTALL"); }
void TsrvMainWindow::cxButton2Click() { Launch(L"/UNINSTALL"); }

// SW_RESTORE undoes the minimised state that WM_SIZE turned into hiding, and SW_SHOW makes visible
// a window that was never shown.
void TsrvMainWindow::Hin1Click() {
  if (window_ == nullptr) return;
  ShowWindow(H(window_), SW_RESTORE);
  ShowWindow(H(window_), SW_SHOW);
  SetForegroundWindow(H(window_));
}

void TsrvMainWindow::hot1Click() {
  // Posted rather than handled directly, so the close runs from the message loop through WM_CLOSE.
  if (window_ != nullptr) PostMessageW(H(window_), WM_CLOSE, 0, 0);
}

void TsrvMainWindow::ShowTrayMenu() {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kIdShow, Wide(std::string(kShowMenuText)).c_str());
  AppendMenuW(menu, MF_STRING, kIdExit, Wide(std::string(kExitMenuText)).c_str());
  POINT at;
  GetCursorPos(&at);
  // The menu closes when clicked elsewhere only if the window is foreground.
  SetForegroundWindow(H(window_));
  // Without TPM_RETURNCMD the chosen entry comes back as WM_COMMAND with kIdShow or kIdExit and is
  // handled by HandleMessage.
  TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, H(window_), nullptr);
  // A no-op message posted after the menu returns, the usual companion to SetForegroundWindow for
  // notification-area menus.
  PostMessageW(H(window_), WM_NULL, 0, 0);
  DestroyMenu(menu);
}

long long TsrvMainWindow::HandleMessage(unsigned message, unsigned long long wparam, long long lparam) {
  HWND hwnd = H(window_);
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case kIdInstall:
          cxButton1Click();
          return 0;
        case kIdUninstall:
          cxButton2Click();
          return 0;
        case kIdShow:
          Hin1Click();
          return 0;
        case kIdExit:
          hot1Click();
          return 0;
        default:
          break;
      }
      break;
    case kTrayMessage:
      // lparam carries the mouse event that happened on the icon.
      if (LOWORD(lparam) == WM_LBUTTONDBLCLK) Hin1Click();
      if (LOWORD(lparam) == WM_RBUTTONUP || LOWORD(lparam) == WM_CONTEXTMENU) ShowTrayMenu();
      return 0;
    case WM_TIMER:
      if (wparam == kStatusTimerId && options_.status_line) SetStatusLine(options_.status_line());
      return 0;
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) ShowWindow(hwnd, SW_HIDE);  // into the tray
      return 0;
    // Sent for the labels and also for the read-only log, which is why the log shares the face
    // colour.
    case WM_CTLCOLORSTATIC:
      // Read-only text boxes and labels on the window's face colour.
      SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    // Reached by the system close box and by hot1Click alike; the timer stops before the window
    // goes, so no WM_TIMER calls status_line afterwards.
    case WM_CLOSE:
      KillTimer(hwnd, kStatusTimerId);
      RemoveTrayIcon();
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // Also when the hidden owner goes first (a close request to every
      // window of the process): the icon must not outlive the program.
      RemoveTrayIcon();
      // Setters check window_, so later events leave the destroyed controls alone; the quit code 0
      // is what RunMessageLoop returns.
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
}

bool TsrvMainWindow::OnViewThread() const { return GetCurrentThreadId() == thread_id_; }

void TsrvMainWindow::SetLabel1(const std::string& text) {
  if (window_ == nullptr) return;
  SetWindowTextW(H(Label1_), Wide(text).c_str());
  // Repaints the label at once, even when the loop is busy; the status line waits for normal
  // painting.
  UpdateWindow(H(Label1_));
}

void TsrvMainWindow::SetConnectCount(const std::string& text) {
  if (window_ == nullptr) return;
  SetWindowTextW(H(lblConnectCount_), Wide(text).c_str());
  UpdateWindow(H(lblConnectCount_));
}

void TsrvMainWindow::SetStatusLine(const std::string& text) {
  if (window_ == nullptr) return;
  SetWindowTextW(H(lblStatus_), Wide(text).c_str());
}

void TsrvMainWindow::AppendLog(const std::string& line) {
  if (window_ == nullptr) return;
  const int length = GetWindowTextLengthW(H(mLog_));
  // Only lines after the first get a separator: "A" followed by appending "B" gives "A\r\nB".
  std::wstring text = length > 0 ? L"\r\n" : L"";
  text += Wide(line);
  // An empty selection at the end places the caret after the last character, so EM_REPLACESEL
  // inserts the text there.
  SendMessageW(H(mLog_), EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
  SendMessageW(H(mLog_), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TsrvMainWindow::ShowListenError(const std::string& text) {
  // Modal, with its own message loop; window_ may be null, in which case the box has no owner.
  MessageBoxW(H(window_), Wide(text).c_str(), Wide(std::string(kMonitorCaption)).c_str(),
              MB_OK | MB_ICONERROR | MB_TOPMOST);
}

std::string TsrvMainWindow::LogText() const { return window_ != nullptr ? TextOf(mLog_) : std::string(); }
std::string TsrvMainWindow::Label1Text() const { return window_ != nullptr ? TextOf(Label1_) : std::string(); }
std::string TsrvMainWindow::ConnectCountText() const {
  return window_ != nullptr ? TextOf(lblConnectCount_) : std::string();
}
std::string TsrvMainWindow::StatusLineText() const {
  return window_ != nullptr ? TextOf(lblStatus_) : std::string();
}

int RunMessageLoop() {
  MSG msg;
  // Stops on WM_QUIT (0) and also on failure (-1); after WM_QUIT, msg.wParam holds the code given
  // to PostQuitMessage.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace vorn::shell
