#include "http/main_thread_sync.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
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
