#include "shell/stop_signals.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <utility>

namespace vorn::shell {

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals() {
  sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int WaitForStopSignal() {
  sigset_t set = StopSet();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) == 0) return sig;
  }
}

int WaitForStopSignalFor(std::chrono::milliseconds timeout) {
  sigset_t set = StopSet();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{});
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec wait{static_cast<time_t>(secs.count()),
                        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs).count())};
    const int sig = sigtimedwait(&set, nullptr, &wait);
    if (sig > 0) return sig;
    if (errno == EAGAIN) return 0;  // EINTR: another signal's handler ran; wait on
  }
}

namespace {
thread_local bool in_watcher_callback = false;
}  // namespace

StopSignalWatcher::StopSignalWatcher(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  // The thread must not start before its own mask blocks the signals, or a
  // signal could take the default action and end the process.
  BlockStopSignals();
  std::lock_guard<std::mutex> lock(start_mu_);
  thread_ = std::thread([this] {
    // Wait until thread_ and native_ are set: a signal may already be there.
    { std::lock_guard<std::mutex> started(start_mu_); }
    int sig = WaitForStopSignal();
    if (stopping_.load()) return;
    in_watcher_callback = true;
    on_signal_(sig);
  });
  native_ = thread_.native_handle();
}

StopSignalWatcher::~StopSignalWatcher() { Stop(); }

void StopSignalWatcher::Stop() {
  if (in_watcher_callback) {
    stopping_.store(true);  // the thread ends once the callback returns
    return;
  }
  if (!thread_.joinable()) return;
  if (!stopping_.exchange(true)) {
    // Aimed at the watcher thread alone, where it is blocked and waited for.
    pthread_kill(native_, SIGTERM);
  }
  thread_.join();
}

}  // namespace vorn::shell
