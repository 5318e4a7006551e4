/*
 * Meets a deferred answer, given on any thread, with the connection that waits for it. The reply
 * token is resumed only once both the answer (Answer) and the continuation step (Continue) are in,
 * in whichever order they come. Deliver then fills the result on the connection's thread and
 * reports the call's end.
 */
#include "protocol/server/late_answer.h"

#include <exception>
#include <utility>

#include "protocol/server/server_module.h"
#include "protocol/text/rpc_errors.h"

namespace vorn {

TRpcLateAnswer::TRpcLateAnswer(std::unique_ptr<TRpcReplyLater> reply) : reply_(std::move(reply)) {}

void TRpcLateAnswer::Answer(Fill fill) {
  std::unique_lock<std::mutex> lock(mu_);
  // Repeated answers, and answers after Withdraw, are dropped.
  if (answered_ || !reply_) return;
  answered_ = true;
  fill_ = std::move(fill);
  ResumeIfReady(lock);
}

void TRpcLateAnswer::SetEnded(Ended ended) { ended_ = std::move(ended); }

void TRpcLateAnswer::Continue(Step step) {
  std::unique_lock<std::mutex> lock(mu_);
  step_ = std::move(step);
  ResumeIfReady(lock);
}

void TRpcLateAnswer::ResumeIfReady(std::unique_lock<std::mutex>& lock) {
  if (!answered_ || !step_ || !reply_) return;
  // Both are moved out under the lock, so a second caller finds reply_ empty and cannot resume
  // twice. The lock is released before Resume, because the step may run inside it.
  std::unique_ptr<TRpcReplyLater> reply = std::move(reply_);
  Step step = std::move(step_);
  lock.unlock();
  // The transport may run the step before Resume returns; no lock is held.
  reply->Resume(std::move(step));
}

void TRpcLateAnswer::Withdraw() {
  std::unique_ptr<TRpcReplyLater> reply;
  std::lock_guard<std::mutex> lock(mu_);
  reply = std::move(reply_);  // dropped while the call still runs: taken back
}

void TRpcLateAnswer::Deliver(TRpcConnection& conn, TRpcValue& result) {
  Fill fill;
  {
    std::lock_guard<std::mutex> lock(mu_);
    fill = std::move(fill_);
  }
  try {
    // With no fill, the call fails with "No answer.", and the observer is told of that failure.
    if (!fill) throw RpcError(u"No answer.");
    fill(result);
  } catch (...) {
    if (ended_) {
      const std::u16string message = CurrentExceptionMessage();
      ended_(conn, &message);
    }
    throw;
  }
  if (ended_) ended_(conn, nullptr);
}

}  // namespace vorn
