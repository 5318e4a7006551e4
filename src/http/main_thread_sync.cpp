#include "http/main_thread_sync.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace vorn::http {

namespace {

// Within a handler: throws, when called, a copy of the exception being
// handled, of the same standard family and with the same message. The caught
// object itself stays on the thread that caught it: handed to another thread
// as an exception_ptr, its life would hang on a reference count inside the
// C++ runtime that no lock of ours orders.
std::function<void()> CopyOfCurrentException() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return [] { throw std::bad_alloc(); };
  } catch (const std::logic_error& e) {
    return [message = std::string(e.what())] { throw std::logic_error(message); };
  } catch (const std::exception& e) {
    return [message = std::string(e.what())] { throw std::runtime_error(message); };
  } catch (...) {
    return [] { throw std::runtime_error("unknown exception"); };
  }
}

}  // namespace

struct MainThreadSync::Task {
  const std::function<void()>* fn = nullptr;  // valid while its caller waits in Run
  std::atomic<bool> claimed{false};           // whoever sets it runs (or skips) the function
  bool done = false;                          // Guarded by State::mu
  std::function<void()> rethrow;              // Guarded by State::mu; empty when fn succeeded
};

// Shared with the dispatcher thread, which may outlive the object when it is
// stuck in a runner that never returns.
struct MainThreadSync::State {
  std::mutex mu;
  std::condition_variable cv;
  Runner runner;                                // Guarded by mu
  std::thread::id main_thread;                  // Guarded by mu
  bool has_main = false;                        // Guarded by mu
  std::deque<std::shared_ptr<Task>> queue;      // Guarded by mu; not yet handed to the runner
  std::deque<std::shared_ptr<Task>> waiting;    // Guarded by mu; every task not yet claimed
  std::thread dispatcher;                       // Guarded by mu
  bool stop = false;                            // Guarded by mu
  bool in_runner = false;                       // Guarded by mu
};

MainThreadSync::MainThreadSync() : state_(std::make_shared<State>()) {}

MainThreadSync::~MainThreadSync() {
  std::thread dispatcher;
  bool stuck = false;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stop = true;
    stuck = state_->in_runner;
    dispatcher.swap(state_->dispatcher);
  }
  state_->cv.notify_all();
  if (!dispatcher.joinable()) return;
  if (stuck) {
    dispatcher.detach();  // it holds its own reference to the state
  } else {
    dispatcher.join();
  }
}

void MainThreadSync::SetRunner(Runner runner) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->has_main = static_cast<bool>(runner);
  state_->main_thread = std::this_thread::get_id();
  state_->runner = std::move(runner);
}

bool MainThreadSync::OnMainThread() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->has_main && state_->main_thread == std::this_thread::get_id();
}

void MainThreadSync::Execute(State& state, const std::shared_ptr<Task>& task) {
  std::function<void()> rethrow;
  try {
    (*task->fn)();
  } catch (...) {
    rethrow = CopyOfCurrentException();
  }
  {
    std::lock_guard<std::mutex> lock(state.mu);
    task->rethrow = std::move(rethrow);
    task->done = true;
  }
  state.cv.notify_all();
}

void MainThreadSync::Run(const std::function<void()>& fn) {
  State& state = *state_;
  std::unique_lock<std::mutex> lock(state.mu);
  if (!state.runner || (state.has_main && state.main_thread == std::this_thread::get_id())) {
    lock.unlock();
    fn();
    return;
  }
  if (state.stop) return;  // being destroyed: nobody is left to run it
  auto task = std::make_shared<Task>();
  task->fn = &fn;
  state.queue.push_back(task);
  state.waiting.push_back(task);
  if (!state.dispatcher.joinable() && !state.stop) {
    state.dispatcher = std::thread([s = state_] { DispatchLoop(s); });
  }
  state.cv.notify_all();
  state.cv.wait(lock, [&] { return task->done; });
  if (task->rethrow) {
    const std::function<void()> rethrow = std::move(task->rethrow);
    lock.unlock();
    rethrow();
  }
}

void MainThreadSync::DispatchLoop(const std::shared_ptr<State>& state_ptr) {
  State& state = *state_ptr;
  std::unique_lock<std::mutex> lock(state.mu);
  for (;;) {
    state.cv.wait(lock, [&] { return state.stop || !state.queue.empty(); });
    if (state.stop) break;
    std::shared_ptr<Task> task = std::move(state.queue.front());
    state.queue.pop_front();
    if (task->claimed.load()) continue;  // a waiting main thread ran it already
    Runner runner = state.runner;
    state.in_runner = true;
    lock.unlock();
    if (runner) {
      try {
        runner([state_ptr, task] {
          if (task->claimed.exchange(true)) return;
          {
            std::lock_guard<std::mutex> inner(state_ptr->mu);
            auto& w = state_ptr->waiting;
            w.erase(std::remove(w.begin(), w.end(), task), w.end());
          }
          Execute(*state_ptr, task);
        });
      } catch (...) {
        // A runner that fails has not run the function; handled below.
      }
    }
    lock.lock();
    state.in_runner = false;
    if (!task->claimed.exchange(true)) {  // the runner refused or skipped it
      auto& w = state.waiting;
      w.erase(std::remove(w.begin(), w.end(), task), w.end());
      task->done = true;
      state.cv.notify_all();
    }
  }
  // Nobody will run what is left: let its callers go.
  for (const auto& task : state.queue) {
    if (!task->claimed.exchange(true)) task->done = true;
  }
  state.queue.clear();
  state.waiting.clear();
  state.cv.notify_all();
}

void MainThreadSync::WaitServing(const std::function<bool()>& done) {
  State& state = *state_;
  std::unique_lock<std::mutex> lock(state.mu);
  const bool on_main = state.has_main && state.main_thread == std::this_thread::get_id();
  for (;;) {
    if (on_main) {
      while (!state.waiting.empty()) {
        std::shared_ptr<Task> task = std::move(state.waiting.front());
        state.waiting.pop_front();
        if (task->claimed.exchange(true)) continue;
        lock.unlock();
        Execute(state, task);
        lock.lock();
      }
    }
    if (done()) return;
    state.cv.wait(lock);
  }
}

void MainThreadSync::Wake() {
  { std::lock_guard<std::mutex> lock(state_->mu); }
  state_->cv.notify_all();
}

}  // namespace vorn::http
