/*
 * Functions move from caller threads to one receiving thread. Hand registers a Call, the receiving
 * thread runs it with Execute, and the caller blocks in Wait until the call is done or abandoned.
 * A set guarded by the owner's mutex holds every awaited call so Shutdown can release them; each
 * Call's own mutex and condition variable carry its state.
 */
#include "shell/handed_calls.h"

namespace vorn::shell {

void HandedCalls::Call::Execute() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Abandoned by Shutdown before starting: the function is skipped, because its caller may have
    // returned and fn_ refers to the caller's function.
    if (state_ == State::kAbandoned) return;
    state_ = State::kRunning;
  }
  try {
    fn_();
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    state_ = State::kDone;
  }
  // Notifies after the lock is released; Wait rechecks the state under the call's lock.
  cv_.notify_all();
}

std::shared_ptr<HandedCalls::Call> HandedCalls::Hand(const std::function<void()>& fn) {
  std::lock_guard<std::mutex> lock(mu_);
  if (shut_down_) return nullptr;
  auto call = std::make_shared<Call>(fn);
  waiting_.insert(call);
  return call;
}

void HandedCalls::Wait(const std::shared_ptr<Call>& call) {
  {
    std::unique_lock<std::mutex> lock(call->mu_);
    call->cv_.wait(lock, [&] {
      return call->state_ == Call::State::kDone || call->state_ == Call::State::kAbandoned;
    });
  }
  // Forget runs after the call's lock is released, so this path never holds a call's mutex while
  // taking mu_. Shutdown takes them in the order mu_ then call.
  Forget(call);
}

void HandedCalls::Forget(const std::shared_ptr<Call>& call) {
  std::lock_guard<std::mutex> lock(mu_);
  waiting_.erase(call);
}

void HandedCalls::Shutdown() {
  std::lock_guard<std::mutex> lock(mu_);
  shut_down_ = true;
  for (const std::shared_ptr<Call>& call : waiting_) {
    {
      std::lock_guard<std::mutex> call_lock(call->mu_);
      // A call already running finishes on the receiving thread and wakes
      // its caller itself.
      if (call->state_ == Call::State::kQueued) call->state_ = Call::State::kAbandoned;
    }
    call->cv_.notify_all();
  }
}

std::size_t HandedCalls::Waiting() {
  std::lock_guard<std::mutex> lock(mu_);
  return waiting_.size();
}

}  // namespace vorn::shell
