#include "http/io_runners.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "http/http_test_client.h"

namespace vorn::http {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::WaitUntil;

// One event loop run by IoRunners, with a handler that holds its thread
// until the test lets it go.
class OneLoop {
 public:
  explicit OneLoop(IoRunners::Options options) : runners_({&loop_}, options) { runners_.Start(); }
  ~OneLoop() {
    Release();
    guard_.reset();
    loop_.stop();
    runners_.Stop();
  }

  enum class Scope { kNone, kMayBlock, kBlockedInMayBlock };

  // Posts a handler that waits for Release() inside `scope`.
  void PostHeld(Scope scope) {
    asio::post(loop_, [this, scope] {
      if (scope == Scope::kNone) return Hold();
      IoRunners::MayBlock may_block;
      if (scope == Scope::kMayBlock) return Hold();
      IoRunners::Blocked blocked;
      Hold();
    });
  }
  // Posts a handler that works on the processor inside a MayBlock scope,
  // never waiting, until Release(); counts it in Working().
  void PostWorking() {
    asio::post(loop_, [this] {
      IoRunners::MayBlock may_block;
      working_.fetch_add(1);
      while (!spin_released_.load(std::memory_order_relaxed)) {
      }
    });
  }
  int Working() const { return working_.load(); }
  void Release() {
    spin_released_ = true;
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  bool WaitHeld() {
    return WaitUntil([this] {
      std::lock_guard<std::mutex> lock(mu_);
      return held_;
    });
  }

  asio::io_context& loop() { return loop_; }
  IoRunners& runners() { return runners_; }

 private:
  void Hold() {
    std::unique_lock<std::mutex> lock(mu_);
    held_ = true;
    cv_.wait(lock, [this] { return released_; });
  }

  asio::io_context loop_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_{loop_.get_executor()};
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;      // Guarded by mu_
  bool released_ = false;  // Guarded by mu_
  std::atomic<bool> spin_released_{false};
  std::atomic<int> working_{0};
  IoRunners runners_;
};

// Keeps every processor busy, so that other threads are preempted, until
// it goes out of scope.
class ProcessorLoad {
 public:
  ProcessorLoad() {
    const unsigned n = 2 * std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~ProcessorLoad() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

TEST(IoRunnersTest, AHeldLoopIsLentAThreadThatEndsAfterStandingSpare) {
  IoRunners::Options options;
  options.spare_life = 100ms;
  options.busy_limit = std::chrono::hours(1);  // a waiting thread is lent one at once
  OneLoop f(options);
  f.PostHeld(OneLoop::Scope::kMayBlock);
  ASSERT_TRUE(f.WaitHeld());
  std::atomic<bool> ran{false};
  asio::post(f.loop(), [&] { ran = true; });
  ASSERT_TRUE(WaitUntil([&] { return ran.load(); }));
  EXPECT_EQ(f.runners().LentCount(), 1u);
  EXPECT_EQ(f.runners().ThreadCount(), 2u);

  f.Release();
  // The lent thread leaves the loop at its next check and ends once it has
  // stood spare; the loop's own thread stays.
  EXPECT_TRUE(WaitUntil([&] { return f.runners().ThreadCount() == 1; }));
  std::atomic<bool> again{false};
  asio::post(f.loop(), [&] { again = true; });
  EXPECT_TRUE(WaitUntil([&] { return again.load(); }));
}

TEST(IoRunnersTest, ABlockedThreadsLoopIsLentAThreadWithoutWaitingForTheStallLimit) {
  IoRunners::Options options;
  options.stall_limit = std::chrono::hours(1);
  OneLoop f(options);
  f.PostHeld(OneLoop::Scope::kBlockedInMayBlock);
  ASSERT_TRUE(f.WaitHeld());
  std::atomic<bool> ran{false};
  asio::post(f.loop(), [&] { ran = true; });
  EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
  EXPECT_EQ(f.runners().LentCount(), 1u);
}

TEST(IoRunnersTest, WorkOutsideAMayBlockScopeIsNotLentAThread) {
  IoRunners::Options options;
  OneLoop f(options);
  f.PostHeld(OneLoop::Scope::kNone);
  ASSERT_TRUE(f.WaitHeld());
  std::atomic<bool> ran{false};
  asio::post(f.loop(), [&] { ran = true; });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(f.runners().LentCount(), 0u);
  f.Release();
  EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
}

// Under a load that keeps every processor busy, a handler that works is
// preempted for many stall limits; it is not waiting, so it gets no thread.
TEST(IoRunnersTest, AWorkingThreadPreemptedUnderLoadIsNotLentAThreadBeforeTheBusyLimit) {
  IoRunners::Options options;
  options.stall_limit = 1ms;
  options.busy_limit = std::chrono::hours(1);
  OneLoop f(options);
  ProcessorLoad load;
  f.PostWorking();
  ASSERT_TRUE(WaitUntil([&] { return f.Working() == 1; }));
  f.PostWorking();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(f.Working(), 1);
  EXPECT_EQ(f.runners().LentCount(), 0u);
  EXPECT_EQ(f.runners().ThreadCount(), 1u);
  f.Release();
  EXPECT_TRUE(WaitUntil([&] { return f.Working() == 2; }));
}

// However much CPU-bound work queues up, the threads lent to loops held by
// working threads stay within their own limit.
TEST(IoRunnersTest, LoopsHeldByWorkingThreadsAreLentNoMoreThanTheBusyLimitAllows) {
  IoRunners::Options options;
  options.stall_limit = 1ms;
  options.busy_limit = 5ms;
  options.max_busy_lent = 2;
  OneLoop f(options);
  ProcessorLoad load;
  for (int i = 0; i < 8; ++i) f.PostWorking();
  ASSERT_TRUE(WaitUntil([&] { return f.Working() == 3; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(f.Working(), 3);
  EXPECT_EQ(f.runners().LentCount(), 2u);
  EXPECT_EQ(f.runners().ThreadCount(), 3u);
  f.Release();
  EXPECT_TRUE(WaitUntil([&] { return f.Working() == 8; }));
}

// A loop thread that keeps entering scopes does the watcher's looking
// itself, so the watcher sleeps; once that thread is held, the watcher
// wakes and the loop is lent a thread as before.
TEST(IoRunnersTest, ALoopThatKeepsEnteringScopesWatchesItselfUntilItIsHeld) {
  IoRunners::Options options;
  // Long enough that the thread's being preempted on a loaded machine does
  // not pass for its being held.
  options.stall_limit = 20ms;
  options.busy_limit = std::chrono::hours(1);
  OneLoop f(options);
  constexpr auto kBusy = 600ms;  // some 30 stall limits
  std::atomic<std::uint64_t> watcher_looks = 0;
  asio::post(f.loop(), [&] {
    { IoRunners::MayBlock first; }  // the scope that wakes the watcher
    std::this_thread::sleep_for(3 * options.stall_limit);
    const std::uint64_t before = f.runners().WatcherLooks();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kBusy) {
      IoRunners::MayBlock scope;
    }
    watcher_looks = f.runners().WatcherLooks() - before;
  });
  f.PostHeld(OneLoop::Scope::kMayBlock);
  ASSERT_TRUE(f.WaitHeld());
  EXPECT_LE(watcher_looks.load(), 5u);

  std::atomic<bool> ran{false};
  asio::post(f.loop(), [&] { ran = true; });
  EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
  EXPECT_EQ(f.runners().LentCount(), 1u);
}

TEST(IoRunnersTest, MayBlockOffARunnerThreadChangesNothing) {
  OneLoop f(IoRunners::Options{});
  EXPECT_FALSE(f.runners().OnRunnerThread());
  {
    IoRunners::MayBlock scope;
    IoRunners::MayBlock nested;
    IoRunners::Blocked blocked;
  }
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(f.runners().LentCount(), 0u);
}

}  // namespace
}  // namespace vorn::http
