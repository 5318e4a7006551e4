/*
 * Exercises the stop-signal helpers in the test process itself. The watcher blocks SIGINT and
 * SIGTERM, so signals sent with kill are taken by its thread instead of ending the run.
 */
#include "shell/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vorn::shell {
namespace {

TEST(StopSignalWatcher, CallsBackOnceForAProcessWideSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    std::atomic<int> seen{0};
    std::atomic<int> calls{0};
    StopSignalWatcher watcher([&](int s) {
      seen = s;
      ++calls;
    });
    ASSERT_EQ(kill(getpid(), sig), 0);  // blocked here, taken by the watcher
    // Generous deadline; the watcher normally answers at once.
    for (int i = 0; i < 1000 && calls.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stop joins the thread, so the counts read afterwards are final.
    watcher.Stop();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seen.load(), sig);
  }
}

TEST(StopSignalWatcher, StopWithoutASignalEndsQuietly) {
  std::atomic<int> calls{0};
  {
    StopSignalWatcher watcher([&](int) { ++calls; });
    watcher.Stop();
    watcher.Stop();  // idempotent
  }
  EXPECT_EQ(calls.load(), 0);
}

TEST(StopSignalWatcher, StopFromTheCallbackDoesNotDeadlock) {
  std::atomic<bool> done{false};
  std::atomic<StopSignalWatcher*> self{nullptr};
  StopSignalWatcher watcher([&](int) {
    // Stop called on the watcher's own thread only marks it stopped; joining there would make the
    // thread wait on itself.
    self.load()->Stop();
    done = true;
  });
  self = &watcher;
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  for (int i = 0; i < 1000 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(done.load());
}

TEST(WaitForStopSignalFor, GivesUpAfterTheTimeoutAndTakesAPendingSignal) {
  BlockStopSignals();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForStopSignalFor(std::chrono::milliseconds(50)), 0);
  // The wait must last the whole timeout and not return early on EINTR.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));

  ASSERT_EQ(pthread_kill(pthread_self(), SIGINT), 0);  // blocked: stays pending for this thread
  EXPECT_EQ(WaitForStopSignalFor(std::chrono::seconds(10)), SIGINT);
}

}  // namespace
}  // namespace vorn::shell
