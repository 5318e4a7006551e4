#ifndef VORN_HTTP_MAIN_THREAD_SYNC_H_
#define VORN_HTTP_MAIN_THREAD_SYNC_H_

#include <functional>
#include <memory>

namespace vorn::http {

// Runs functions on the watcher's main thread for threads that must wait for
// them (EventSender::Synchronize). Thread-safe.
//
// The runner given by the watcher blocks until the main thread has run the
// function, so a thread that called it could never be freed by a main thread
// that is itself waiting for that thread (StopListening waits for every
// connection). Calls therefore go through one dispatcher thread, and a main
// thread that waits in WaitServing runs the waiting functions itself; the
// caller of Run only waits for its function, never for the runner.
class MainThreadSync {
 public:
  using Runner = std::function<void(const std::function<void()>&)>;

  MainThreadSync();
  // Joins the dispatcher thread, or lets it go when it is stuck in the runner
  // (a main thread that no longer runs anything).
  ~MainThreadSync();
  MainThreadSync(const MainThreadSync&) = delete;
  MainThreadSync& operator=(const MainThreadSync&) = delete;

  // Sets the runner; the calling thread becomes the main thread. An empty
  // runner makes Run call functions at once.
  void SetRunner(Runner runner);

  // Runs `fn` on the main thread and returns when it has run, passing on what
  // it throws (as a copy: std::bad_alloc, std::logic_error, any other
  // std::exception as std::runtime_error, with its message). Runs it at once when there is no runner or when called on the
  // main thread. When the runner returns without running `fn` (a main thread
  // that is shutting down may refuse), Run returns without it having run.
  void Run(const std::function<void()>& fn);

  [[nodiscard]] bool OnMainThread() const;

  // Waits until `done()` holds, checking it again after each Wake(). Called on
  // the main thread, it runs the functions that other threads are waiting to
  // have run meanwhile. `done` runs under an internal lock: keep it cheap and
  // never call this object from it.
  void WaitServing(const std::function<bool()>& done);
  // Makes WaitServing look at its condition again.
  void Wake();

 private:
  struct Task;
  struct State;
  static void DispatchLoop(const std::shared_ptr<State>& state);
  static void Execute(State& state, const std::shared_ptr<Task>& task);

  std::shared_ptr<State> state_;
};

}  // namespace vorn::http

#endif  // VORN_HTTP_MAIN_THREAD_SYNC_H_
