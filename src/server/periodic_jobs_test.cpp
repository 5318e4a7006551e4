#include "server/periodic_jobs.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace vorn {
namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or a generous deadline passes.
template <typename Fn>
bool WaitUntil(Fn done) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A job that comes round often does not hold up, nor is held up by, one
// that comes round rarely: each keeps its own interval on the one thread.
TEST(PeriodicJobsTest, EachJobRunsAtStartAndThenAtItsOwnInterval) {
  std::atomic<int> often{0};
  std::atomic<int> rarely{0};
  PeriodicJobs jobs;
  jobs.Add(1ms, [&] { ++often; });
  jobs.Add(1h, [&] { ++rarely; });
  jobs.Start();
  EXPECT_TRUE(WaitUntil([&] { return often.load() >= 5; }));
  jobs.Stop();
  EXPECT_EQ(rarely.load(), 1);
}

TEST(PeriodicJobsTest, StopDoesNotWaitForTheNextTurnAndStartRunsTheJobsAgain) {
  std::atomic<int> runs{0};
  PeriodicJobs jobs;
  jobs.Add(1h, [&] { ++runs; });
  jobs.Start();
  ASSERT_TRUE(WaitUntil([&] { return runs.load() == 1; }));
  jobs.Stop();  // would hang for an hour if it waited
  jobs.Start();
  EXPECT_TRUE(WaitUntil([&] { return runs.load() == 2; }));
  jobs.Stop();
  jobs.Stop();  // a second stop does nothing
}

TEST(PeriodicJobsTest, WithoutJobsTheThreadWaitsForStop) {
  PeriodicJobs jobs;
  jobs.Start();
  jobs.Start();  // already running: nothing
  jobs.Stop();
}

}  // namespace
}  // namespace vorn
