#include "http/main_thread_sync.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "http/http_test_client.h"

namespace vorn::http {
namespace {

using testing::WaitUntil;

TEST(MainThreadSyncTest, WithoutARunnerFunctionsRunAtOnce) {
  MainThreadSync sync;
  std::thread::id ran_on;
  std::thread other([&] { sync.Run([&] { ran_on = std::this_thread::get_id(); }); });
  const std::thread::id other_id = other.get_id();
  other.join();
  EXPECT_EQ(ran_on, other_id);
}

TEST(MainThreadSyncTest, ARunnerThatRefusesLetsTheCallerGo) {
  MainThreadSync sync;
  sync.SetRunner([](const std::function<void()>&) {});  // a main thread shutting down
  bool ran = false;
  std::thread other([&] { sync.Run([&] { ran = true; }); });
  other.join();
  EXPECT_FALSE(ran);
}

TEST(MainThreadSyncTest, ARunnerThatThrowsLetsTheCallerGo) {
  MainThreadSync sync;
  sync.SetRunner([](const std::function<void()>&) { throw std::runtime_error("no loop"); });
  bool ran = false;
  std::thread other([&] { sync.Run([&] { ran = true; }); });
  other.join();
  EXPECT_FALSE(ran);
}

// What the main thread's function throws reaches the caller as a copy of
// the same family with the same message.
TEST(MainThreadSyncTest, AFailureOnTheMainThreadReachesTheCallerAsACopy) {
  struct Case {
    const char* name;
    std::function<void()> fn;
    const char* family;  // what the caller catches
    std::string message;
  };
  struct OwnError : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  const Case cases[] = {
      {"runtime_error", [] { throw std::runtime_error("từ chối"); }, "runtime", "từ chối"},
      {"derived", [] { throw OwnError("own"); }, "runtime", "own"},
      {"logic_error", [] { throw std::invalid_argument("bad"); }, "logic", "bad"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, "bad_alloc", std::bad_alloc().what()},
      {"not an exception class", [] { throw 42; }, "runtime", "unknown exception"},
  };
  // The main thread here is a queue pumped by this test's thread.
  std::mutex mu;
  std::deque<std::function<void()>> queue;
  MainThreadSync sync;
  sync.SetRunner([&](const std::function<void()>& fn) {
    std::promise<void> ran;
    {
      std::lock_guard<std::mutex> lock(mu);
      queue.push_back([&] {
        fn();
        ran.set_value();
      });
    }
    ran.get_future().wait();
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string family;
    std::string message;
    std::thread caller([&] {
      try {
        sync.Run(c.fn);
        family = "none";
      } catch (const std::bad_alloc& e) {
        family = "bad_alloc";
        message = e.what();
      } catch (const std::logic_error& e) {
        family = "logic";
        message = e.what();
      } catch (const std::runtime_error& e) {
        family = "runtime";
        message = e.what();
      } catch (...) {
        family = "other";
      }
    });
    ASSERT_TRUE(WaitUntil([&] {
      std::function<void()> next;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (queue.empty()) return false;
        next = std::move(queue.front());
        queue.pop_front();
      }
      next();
      return true;
    }));
    caller.join();
    EXPECT_EQ(family, c.family);
    EXPECT_EQ(message, c.message);
  }
}

TEST(MainThreadSyncTest, WaitServingOffTheMainThreadDoesNotRunOthersFunctions) {
  MainThreadSync sync;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The runner holds everything until released, like a busy main loop.
  sync.SetRunner([released](const std::function<void()>& fn) {
    released.wait();
    fn();
  });
  // Thread ids are reused once a thread has ended, so the waiter marks itself.
  static thread_local bool is_waiter = false;
  std::atomic<bool> done{false};
  std::atomic<bool> ran_in_waiter{false};
  std::thread caller([&] {
    sync.Run([&] { ran_in_waiter = is_waiter; });
    done = true;
  });
  std::atomic<bool> flag{false};
  std::thread waiter([&] {
    is_waiter = true;
    sync.WaitServing([&] { return flag.load(); });
  });
  flag = true;
  sync.Wake();
  waiter.join();
  EXPECT_FALSE(done.load());
  release.set_value();
  caller.join();
  EXPECT_TRUE(done.load());
  EXPECT_FALSE(ran_in_waiter.load());
}

TEST(MainThreadSyncTest, DestroyingWhileTheRunnerIsStuckDoesNotHang) {
  std::promise<void> never;
  std::shared_future<void> stuck = never.get_future().share();
  auto sync = std::make_unique<MainThreadSync>();
  std::atomic<bool> in_runner{false};
  sync->SetRunner([stuck, &in_runner](const std::function<void()>&) {
    in_runner = true;
    stuck.wait_for(std::chrono::seconds(30));  // a main loop that is gone
  });
  std::atomic<bool> ran{false};
  std::thread caller([&] { sync->Run([&] { ran = true; }); });
  ASSERT_TRUE(WaitUntil([&] { return in_runner.load(); }));
  // The waiting main thread serves the call; then the object goes away while
  // its dispatcher is still inside the runner.
  sync->WaitServing([] { return true; });
  caller.join();
  EXPECT_TRUE(ran.load());
  sync.reset();
  never.set_value();  // lets the detached dispatcher finish
}

}  // namespace
}  // namespace vorn::http
