#include <windows.h>

#include "shell/win_main_thread_runner.h"

namespace vorn::shell {

namespace {

constexpr UINT kRunMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"VornMainThreadRunner";

}  // namespace

struct WinMainThreadRunner::Call {
  enum class State { kQueued, kRunning, kDone, kAbandoned };
  explicit Call(const std::function<void()>& f) : fn(f) {}
  const std::function<void()>& fn;  // valid while the caller waits
  std::mutex mu;
  std::condition_variable cv;
  State state = State::kQueued;  // Guarded by mu

  // On the window's thread.
  void Execute() {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (state == State::kAbandoned) return;
      state = State::kRunning;
    }
    try {
      fn();
    } catch (...) {
      // An escaping exception would end the message loop; the caller handed
      // over a handler, not an error channel.
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      state = State::kDone;
    }
    cv.notify_all();
  }
};

namespace {

LRESULT CALLBACK RunnerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kRunMessage) {
    // The message owns one reference to the call, so a call abandoned by
    // Shutdown is still valid here.
    auto* call = reinterpret_cast<std::shared_ptr<WinMainThreadRunner::Call>*>(lparam);
    (*call)->Execute();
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
  if (GetCurrentThreadId() == thread_id_) {
    fn();
    return;
  }
  auto call = std::make_shared<Call>(fn);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (shut_down_ || window_ == nullptr) return;
    waiting_.insert(call);
  }
  auto* message_ref = new std::shared_ptr<Call>(call);
  if (!PostMessageW(static_cast<HWND>(window_), kRunMessage, 0, reinterpret_cast<LPARAM>(message_ref))) {
    delete message_ref;
    std::lock_guard<std::mutex> lock(mu_);
    waiting_.erase(call);
    return;
  }
  {
    std::unique_lock<std::mutex> lock(call->mu);
    call->cv.wait(lock, [&] { return call->state == Call::State::kDone || call->state == Call::State::kAbandoned; });
  }
  std::lock_guard<std::mutex> lock(mu_);
  waiting_.erase(call);
}

void WinMainThreadRunner::Shutdown() {
  std::lock_guard<std::mutex> lock(mu_);
  shut_down_ = true;
  for (const std::shared_ptr<Call>& call : waiting_) {
    {
      std::lock_guard<std::mutex> call_lock(call->mu);
      // A call already running finishes on the window's thread and wakes its
      // caller itself.
      if (call->state == Call::State::kQueued) call->state = Call::State::kAbandoned;
    }
    call->cv.notify_all();
  }
}

std::function<void(const std::function<void()>&)> WinMainThreadRunner::AsRunner() {
  return [this](const std::function<void()>& fn) { Run(fn); };
}

}  // namespace vorn::shell
