/*
 * Checks three things about the worker pool: posted work returns to the most recently idle thread,
 * Stop drains queued tasks before joining, and concurrent posters lose nothing.
 */
#include "http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace vorn::http {
namespace {

TEST(WorkerPoolTest, ATaskGoesToTheThreadThatFellIdleLast) {
  WorkerPool pool;
  pool.Start(8);
  // Waiting until all eight threads are parked means each Post finds an idle thread and takes
  // idle_.back() rather than queueing.
  auto all_idle = [&pool] {
    while (pool.IdleCount() < 8) std::this_thread::yield();
  };
  std::set<std::thread::id> threads;
  for (int i = 0; i < 40; ++i) {
    all_idle();
    std::promise<std::thread::id> ran;
    pool.Post([&ran] { ran.set_value(std::this_thread::get_id()); });
    // Blocking here lets the thread that ran the task push itself back onto the idle list last, so
    // it receives the next task too.
    threads.insert(ran.get_future().get());
  }
  EXPECT_EQ(threads.size(), 1u);  // a rotation would have used all eight
  pool.Stop();
}

TEST(WorkerPoolTest, StopRunsWhatIsQueuedFirst) {
  WorkerPool pool;
  pool.Start(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  pool.Post([&] {
    started.set_value();
    released.wait();
  });
  // With the only thread held inside the first task, the next five posts go to queue_.
  started.get_future().wait();  // the only thread is busy: the rest queue up
  std::atomic<int> ran{0};
  for (int i = 0; i < 5; ++i) pool.Post([&ran] { ++ran; });
  // Stop joins, so it runs on its own thread while the first task is still blocked. Loop checks
  // the queue before stopping_, so the five queued tasks still run.
  std::thread stopper([&pool] { pool.Stop(); });
  release.set_value();
  stopper.join();
  EXPECT_EQ(ran.load(), 5);
}

TEST(WorkerPoolTest, TasksFromManyPostersAllRun) {
  WorkerPool pool;
  pool.Start(3);
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p) {
    posters.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) pool.Post([&ran] { ++ran; });
    });
  }
  for (std::thread& t : posters) t.join();
  // The posters have all joined, so all 4000 tasks have been queued or handed over before Stop
  // drains them.
  pool.Stop();
  EXPECT_EQ(ran.load(), 4000);
}

}  // namespace
}  // namespace vorn::http
