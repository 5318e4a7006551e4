#include "http/worker_pool.h"

#include <utility>
#include <vector>

namespace vorn::http {

namespace {
thread_local const WorkerPool* t_pool = nullptr;
}  // namespace

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Start(unsigned threads) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!threads_.empty()) return;
  stopping_ = false;
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

void WorkerPool::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mu_);
  if (idle_.empty()) {
    queue_.push_back(std::move(task));
    return;
  }
  Idle* worker = idle_.back();
  idle_.pop_back();
  worker->task = std::move(task);
  // Under the lock: the woken thread cannot run off with its task, and end,
  // before the notification has been given.
  worker->cv.notify_one();
}

void WorkerPool::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    threads.swap(threads_);
    for (Idle* worker : idle_) worker->cv.notify_one();
  }
  for (std::thread& t : threads) t.join();
}

bool WorkerPool::OnPoolThread() const { return t_pool == this; }

std::size_t WorkerPool::IdleCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return idle_.size();
}

void WorkerPool::Loop() {
  t_pool = this;
  Idle me;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    std::function<void()> task;
    if (!queue_.empty()) {
      task = std::move(queue_.front());
      queue_.pop_front();
    } else if (stopping_) {
      return;  // nothing left to run
    } else {
      idle_.push_back(&me);
      me.cv.wait(lock, [&] { return me.task != nullptr || stopping_; });
      if (me.task == nullptr) {
        // Stopping: leave the idle list, then run what is still queued.
        std::erase(idle_, &me);
        continue;
      }
      task = std::move(me.task);
      me.task = nullptr;
    }
    lock.unlock();
    task();
    task = nullptr;  // drop what it holds before waiting again
    lock.lock();
  }
}

}  // namespace vorn::http
