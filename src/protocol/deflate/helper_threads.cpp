#include "protocol/deflate/helper_threads.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vorn {

namespace {

// The threads and their queue. Thread-safe.
class Helpers {
 public:
  explicit Helpers(std::size_t count) {
    threads_.reserve(count);
    try {
      for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      // Fewer helpers (or none) only means callers do more pieces themselves.
    }
    std::lock_guard<std::mutex> lock(mu_);
    running_ = threads_.size();
  }

  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  bool Post(const std::function<void()>& task, std::size_t copies) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopped_ || running_ == 0) return false;
      copies = std::min(copies, running_);
      for (std::size_t i = 0; i < copies; ++i) queue_.push_back(task);
    }
    if (copies == 1) {
      cv_.notify_one();
    } else {
      cv_.notify_all();
    }
    return true;
  }

  // Lets every helper finish the task in hand, then joins them all. Tasks
  // still queued are dropped: their callers never wait for unclaimed work.
  void Stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopped_ = true;
      dropped.swap(queue_);
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Run() {
    pthread_setname_np(pthread_self(), "vorn-helper");
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
        if (stopped_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        task();
      } catch (...) {
        // A task reports its own failures to its caller; nothing may end
        // the helper.
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;  // Guarded by mu_
  std::size_t running_ = 0;                  // Guarded by mu_
  bool stopped_ = false;                     // Guarded by mu_
  std::vector<std::thread> threads_;         // Written by the constructor and Stop only
};

// Joins the helpers when static objects are destroyed after main returns.
class StopAtExit {
 public:
  explicit StopAtExit(Helpers* helpers) : helpers_(helpers) {}
  StopAtExit(const StopAtExit&) = delete;
  StopAtExit& operator=(const StopAtExit&) = delete;
  ~StopAtExit() { helpers_->Stop(); }

 private:
  Helpers* const helpers_;  // Lives for the whole process
};

Helpers& Instance() {
  // The set itself is never destroyed, only stopped: a static destructor
  // that still compresses a reply after the stop finds a valid set that
  // declines every task, rather than a destroyed object.
  static Helpers* const helpers = new Helpers(HelperThreads::Count());
  static StopAtExit stopper(helpers);
  return *helpers;
}

}  // namespace

std::size_t HelperThreads::Count() {
  static const std::size_t count = [] {
    const unsigned hw = std::thread::hardware_concurrency();  // 0 when unknown
    return hw > 1 ? std::size_t{hw - 1} : std::size_t{1};
  }();
  return count;
}

bool HelperThreads::Post(const std::function<void()>& task, std::size_t copies) {
  if (copies == 0) return true;
  return Instance().Post(task, copies);
}

}  // namespace vorn
