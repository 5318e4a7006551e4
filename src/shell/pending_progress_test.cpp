/*
 * Tests the timing contract of PendingProgress: one report during construction, repeated reports
 * while the object lives, none after destruction, and a destructor that returns promptly even with
 * an hour-long period.
 */
#include "shell/pending_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vorn::shell {
namespace {

using std::chrono::milliseconds;

TEST(PendingProgress, ReportsAtOnceBeforeTheWorkBegins) {
  int reports = 0;
  // With an hour-long period, a count of 1 can only come from the constructor's own call.
  PendingProgress progress(std::chrono::hours(1), [&] { ++reports; });
  EXPECT_EQ(reports, 1);
}

TEST(PendingProgress, KeepsReportingWhileTheWorkRuns) {
  std::mutex mu;
  std::condition_variable cv;
  int reports = 0;
  {
    PendingProgress progress(milliseconds(5), [&] {
      std::lock_guard<std::mutex> lock(mu);
      ++reports;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(mu);
    // The 30-second ceiling only guards against a hang; at 5 ms, four reports normally arrive
    // within tens of milliseconds.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return reports >= 4; }));
  }
}

TEST(PendingProgress, NeverReportsOnceDestroyed) {
  std::atomic<int> reports{0};
  {
    PendingProgress progress(milliseconds(1), [&] { ++reports; });
    std::this_thread::sleep_for(milliseconds(20));
  }
  // The destructor has joined the thread by now, so any later increment would be a report after
  // destruction.
  const int at_end = reports.load();
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(reports.load(), at_end);
}

TEST(PendingProgress, EndsAtOnceThoughThePeriodIsLong) {
  const auto begin = std::chrono::steady_clock::now();
  { PendingProgress progress(std::chrono::hours(1), [] {}); }
  // Passes only if the destructor wakes the waiting thread through the condition variable instead
  // of sleeping out the hour.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
}

}  // namespace
}  // namespace vorn::shell
