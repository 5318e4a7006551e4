#ifndef VORN_HTTP_WORKER_POOL_H_
#define VORN_HTTP_WORKER_POOL_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn::http {

// A fixed set of threads that run posted tasks in order of posting; the
// module's request handling, which may block on the database, runs here so
// that socket I/O never waits for it. A task goes to the thread that fell
// idle last, whose stack, heap arena and caches are still warm, so a light
// load stays on a few threads instead of rotating through all of them.
// Thread-safe.
class WorkerPool {
 public:
  WorkerPool() = default;
  ~WorkerPool();  // Stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts `threads` threads (at least one); does nothing once started.
  void Start(unsigned threads);
  // Hands `task` to the most recently idle thread, or queues it when none
  // is idle. Tasks must not throw.
  void Post(std::function<void()> task);
  // Runs what is queued, then joins the threads. Not from a pool thread.
  void Stop();
  // True on one of this pool's threads.
  [[nodiscard]] bool OnPoolThread() const;
  // How many threads are waiting for work.
  [[nodiscard]] std::size_t IdleCount();

 private:
  // A thread waiting for work; lives on its thread's stack for the thread's
  // whole life.
  struct Idle {
    std::condition_variable cv;
    std::function<void()> task;  // Guarded by mu_; handed over by Post
  };

  void Loop();

  std::mutex mu_;
  std::deque<std::function<void()>> queue_;  // Guarded by mu_; only while no thread is idle
  std::vector<Idle*> idle_;                  // Guarded by mu_; the last fell idle last
  bool stopping_ = false;                    // Guarded by mu_
  std::vector<std::thread> threads_;         // Guarded by mu_
};

}  // namespace vorn::http

#endif  // VORN_HTTP_WORKER_POOL_H_
