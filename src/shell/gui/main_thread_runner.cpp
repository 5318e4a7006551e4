#include "shell/gui/main_thread_runner.h"

#include <QMetaObject>
#include <QThread>

namespace vorn::shell {

QtMainThreadRunner::QtMainThreadRunner(QObject* context) : context_(context) {}

QtMainThreadRunner::~QtMainThreadRunner() { Shutdown(); }

void QtMainThreadRunner::Run(const std::function<void()>& fn) {
  if (QThread::currentThread() == context_->thread()) {
    fn();
    return;
  }
  const std::shared_ptr<HandedCalls::Call> call = calls_.Hand(fn);
  if (call == nullptr) return;
  // The queued function may outlive this Run (after Shutdown): it holds the
  // call, which touches `fn` only while the caller is known to be waiting.
  QMetaObject::invokeMethod(context_, [call] { call->Execute(); }, Qt::QueuedConnection);
  calls_.Wait(call);
}

std::function<void(const std::function<void()>&)> QtMainThreadRunner::AsRunner() {
  return [this](const std::function<void()>& fn) { Run(fn); };
}

}  // namespace vorn::shell
