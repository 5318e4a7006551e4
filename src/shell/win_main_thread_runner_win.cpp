/*
 * Hands functions from other threads to the thread that built the runner. It posts each call to a
 * message-only window whose procedure runs it, and the poster waits through HandedCalls until it
 * has run.
 */
#include <windows.h>

#include "shell/win_main_thread_runner.h"

namespace vorn::shell {

namespace {

constexpr UINT kRunMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"VornMainThreadRunner";

LRESULT CALLBACK RunnerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kRunMessage) {
    // The message owns one reference to the call, so a call abandoned by
    // Shutdown is still valid here.
    auto* call = reinterpret_cast<std::shared_ptr<HandedCalls::Call>*>(lparam);
    (*call)->Execute();
    // Frees the heap copy of the shared_ptr that Run posted, dropping the message's reference.
    delete call;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

WinMainThreadRunner::WinMainThreadRunner() : thread_id_(GetCurrentThreadId()) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &RunnerProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // fails harmlessly when registered already
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

WinMainThreadRunner::~WinMainThreadRunner() {
  Shutdown();
  if (window_ != nullptr) DestroyWindow(static_cast<HWND>(window_));
}

void WinMainThreadRunner::Run(const std::function<void()>& fn) {
  // On the window's own thread, posting and then waiting would block the very loop that must
  // deliver the message, so the function runs directly.
  if (GetCurrentThreadId() == thread_id_) {
    fn();
    return;
  }
  if (window_ == nullptr) return;
  const std::shared_ptr<HandedCalls::Call> call = calls_.Hand(fn);
  if (call == nullptr) return;
  auto* message_ref = new std::shared_ptr<HandedCalls::Call>(call);
  // If the post fails, nothing else will free the copy or run the call, so both are cleaned up
  // here and the caller returns without waiting.
  if (!PostMessageW(static_cast<HWND>(window_), kRunMessage, 0, reinterpret_cast<LPARAM>(message_ref))) {
    delete message_ref;
    calls_.Forget(call);
    return;
  }
  calls_.Wait(call);
}

std::function<void(const std::function<void()>&)> WinMainThreadRunner::AsRunner() {
  return [this](const std::function<void()>& fn) { Run(fn); };
}

}  // namespace vorn::shell
