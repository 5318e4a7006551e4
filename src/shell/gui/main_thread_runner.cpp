#include "shell/gui/main_thread_runner.h"

#include <QMetaObject>
#include <QThread>

namespace vorn::shell {

struct QtMainThreadRunner::Call {
  enum class State { kQueued, kRunning, kDone, kAbandoned };
  std::mutex mu;
  std::condition_variable cv;
  State state = State::kQueued;  // Guarded by mu
};

QtMainThreadRunner::QtMainThreadRunner(QObject* context) : context_(context) {}

QtMainThreadRunner::~QtMainThreadRunner() { Shutdown(); }

void QtMainThreadRunner::Run(const std::function<void()>& fn) {
  if (QThread::currentThread() == context_->thread()) {
    fn();
    return;
  }
  auto call = std::make_shared<Call>();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (shut_down_) return;
    waiting_.insert(call);
  }
  // The queued function may outlive this Run (after Shutdown); it touches
  // `fn` only while the caller is known to be waiting for it.
  QMetaObject::invokeMethod(
      context_,
      [call, &fn] {
        {
          std::lock_guard<std::mutex> lock(call->mu);
          if (call->state == Call::State::kAbandoned) return;
          call->state = Call::State::kRunning;
        }
        try {
          fn();
        } catch (...) {
          // An escaping exception would end the event loop; the caller
          // handed over a handler, not an error channel.
        }
        {
          std::lock_guard<std::mutex> lock(call->mu);
          call->state = Call::State::kDone;
        }
        call->cv.notify_all();
      },
      Qt::QueuedConnection);
  {
    std::unique_lock<std::mutex> lock(call->mu);
    call->cv.wait(lock, [&] { return call->state == Call::State::kDone || call->state == Call::State::kAbandoned; });
  }
  std::lock_guard<std::mutex> lock(mu_);
  waiting_.erase(call);
}

void QtMainThreadRunner::Shutdown() {
  std::lock_guard<std::mutex> lock(mu_);
  shut_down_ = true;
  for (const std::shared_ptr<Call>& call : waiting_) {
    {
      std::lock_guard<std::mutex> call_lock(call->mu);
      // A call already running finishes on the GUI thread and wakes its
      // caller itself.
      if (call->state == Call::State::kQueued) call->state = Call::State::kAbandoned;
    }
    call->cv.notify_all();
  }
}

std::size_t QtMainThreadRunner::Waiting() {
  std::lock_guard<std::mutex> lock(mu_);
  return waiting_.size();
}

std::function<void(const std::function<void()>&)> QtMainThreadRunner::AsRunner() {
  return [this](const std::function<void()>& fn) { Run(fn); };
}

}  // namespace vorn::shell
