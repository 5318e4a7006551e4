#ifndef VORN_SHELL_HANDED_CALLS_H_
#define VORN_SHELL_HANDED_CALLS_H_

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace vorn::shell {

// Functions other threads hand to one receiving thread (a window's) and wait
// for: each runs there at most once, and Shutdown() releases the callers of
// those not yet started, so a caller is never held up once the receiving
// thread has stopped taking them. How a call travels is the owner's part.
// Thread-safe.
class HandedCalls {
 public:
  // One function on its way; its caller waits while it travels.
  class Call {
   public:
    explicit Call(const std::function<void()>& fn) : fn_(fn) {}

    // On the receiving thread: runs the function unless Shutdown() released
    // its caller first. An exception is swallowed: it would end the
    // receiving thread's event loop, and the caller handed over a handler,
    // not an error channel.
    void Execute();

   private:
    friend class HandedCalls;
    enum class State { kQueued, kRunning, kDone, kAbandoned };

    const std::function<void()>& fn_;  // valid while the caller waits
    std::mutex mu_;
    std::condition_variable cv_;
    State state_ = State::kQueued;  // Guarded by mu_
  };

  // A waiting call for `fn`, or nothing once shut down.
  [[nodiscard]] std::shared_ptr<Call> Hand(const std::function<void()>& fn);
  // Returns once `call` has run or been released, and forgets it.
  void Wait(const std::shared_ptr<Call>& call);
  // Forgets a call that could not be sent on its way.
  void Forget(const std::shared_ptr<Call>& call);

  // Releases every waiting caller whose function has not started yet; later
  // Hand() calls give nothing.
  void Shutdown();

  // How many callers are waiting right now (for diagnostics and tests).
  [[nodiscard]] std::size_t Waiting();

 private:
  std::mutex mu_;
  bool shut_down_ = false;                   // Guarded by mu_
  std::set<std::shared_ptr<Call>> waiting_;  // Guarded by mu_
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_HANDED_CALLS_H_
