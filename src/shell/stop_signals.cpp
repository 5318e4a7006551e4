#include "shell/stop_signals.h"

#include <signal.h>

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

StopSignalWatcher::StopSignalWatcher(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  // The thread must not start before its own mask blocks the signals, or a
  // signal could take the default action and end the process.
  BlockStopSignals();
  thread_ = std::thread([this] {
    int sig = WaitForStopSignal();
    if (!stopping_.load()) on_signal_(sig);
  });
  native_ = thread_.native_handle();
}

StopSignalWatcher::~StopSignalWatcher() { Stop(); }

void StopSignalWatcher::Stop() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    stopping_.store(true);
    thread_.detach();  // called from on_signal: the thread ends by itself
    return;
  }
  if (!stopping_.exchange(true)) {
    // Aimed at the watcher thread alone, where it is blocked and waited for.
    pthread_kill(native_, SIGTERM);
  }
  thread_.join();
}

}  // namespace vorn::shell
