#ifndef VORN_PROTOCOL_SERVER_LATE_ANSWER_H_
#define VORN_PROTOCOL_SERVER_LATE_ANSWER_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "protocol/value/rpc_info.h"

namespace vorn {

class TRpcConnection;

// A reply its transport has put off (TRpcConnection::ReplyLater). Dropped
// before Resume while the call that put it off is still running, it is taken
// back; dropped later, the connection is closed without a reply.
// Thread-safe: Resume may be called from any thread, once.
class TRpcReplyLater {
 public:
  virtual ~TRpcReplyLater() = default;
  // Runs `step` on the connection's own thread with the connection as it is
  // then; the reply goes out after it unless the step puts it off again.
  virtual void Resume(std::function<void(TRpcConnection&)> step) = 0;
};

// The answer of a call that waits on others, given after its handler has
// returned, so that the wait holds no thread (TRpcConnection::AnswerLater).
// Whoever the handler hands it to answers it from any thread; the answer is
// filled into the call's result on the connection's own thread, and the
// rest of the request goes on from there. Thread-safe.
class TRpcLateAnswer {
 public:
  // Fills the call's result, or throws the call's error.
  using Fill = std::function<void(TRpcValue& Result)>;
  // Where the request goes on once the answer is in.
  using Step = std::function<void(TRpcConnection&)>;
  // The end of the call as its observer sees it: its error's message, or
  // nullptr when it succeeded.
  using Ended = std::function<void(TRpcConnection&, const std::u16string* error)>;

  explicit TRpcLateAnswer(std::unique_ptr<TRpcReplyLater> reply);
  TRpcLateAnswer(const TRpcLateAnswer&) = delete;
  TRpcLateAnswer& operator=(const TRpcLateAnswer&) = delete;

  // Gives the answer. Only the first counts; one after Withdraw is dropped.
  void Answer(Fill fill);

  // --- For the server module and the function group -----------------------
  // What runs when the answer is delivered (the observer's end of the call).
  // Before Continue.
  void SetEnded(Ended ended);
  // The request goes on with `step` once the answer is in (at once when it
  // is in already).
  void Continue(Step step);
  // The call failed before it returned: the reply is not put off after all.
  // Only on the thread that runs the call, before it returns.
  void Withdraw();
  // Fills `result` from the answer and tells the observer; throws the call's
  // error. In the step given to Continue.
  void Deliver(TRpcConnection& conn, TRpcValue& result);

 private:
  // Hands the step over to the transport once both are there. Requires mu_.
  void ResumeIfReady(std::unique_lock<std::mutex>& lock);

  std::mutex mu_;
  std::unique_ptr<TRpcReplyLater> reply_;  // Guarded by mu_; empty once resumed or withdrawn
  Fill fill_;                              // Guarded by mu_
  Step step_;                              // Guarded by mu_
  bool answered_ = false;                  // Guarded by mu_
  Ended ended_;                            // set before Continue, then only read
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_SERVER_LATE_ANSWER_H_
