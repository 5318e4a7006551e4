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
// that socket I/O never waits for it. Thread-safe.
class WorkerPool {
 public:
  WorkerPool() = default;
  ~WorkerPool();  // Stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts `threads` threads (at least one); does nothing once started.
  void Start(unsigned threads);
  // Queues `task`; it runs on one of the threads. Tasks must not throw.
  void Post(std::function<void()> task);
  // Runs what is queued, then joins the threads. Not from a pool thread.
  void Stop();
  // True on one of this pool's threads.
  [[nodiscard]] bool OnPoolThread() const;

 private:
  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;  // Guarded by mu_
  bool stopping_ = false;                    // Guarded by mu_
  std::vector<std::thread> threads_;         // Guarded by mu_
};

}  // namespace vorn::http

#endif  // VORN_HTTP_WORKER_POOL_H_
