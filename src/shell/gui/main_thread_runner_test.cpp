#include "shell/gui/main_thread_runner.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>

#include "shell/gui/offscreen_app.h"

namespace vorn::shell {
namespace {

class MainThreadRunnerTest : public ::testing::Test {
 protected:
  MainThreadRunnerTest() : app_(OffscreenApp()), runner_(&app_) {}
  QApplication& app_;
  QtMainThreadRunner runner_;
};

TEST_F(MainThreadRunnerTest, OnTheGuiThreadRunsAtOnce) {
  bool ran = false;
  runner_.Run([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(MainThreadRunnerTest, AWorkerWaitsUntilTheGuiThreadHasRunIt) {
  std::atomic<bool> returned{false};
  QThread* ran_on = nullptr;
  std::thread worker([&] {
    runner_.Run([&] { ran_on = QThread::currentThread(); });
    returned = true;
  });
  // Until the GUI thread turns to its events, the worker must wait.
  ASSERT_TRUE(ProcessEventsUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(ran_on, app_.thread());
}

TEST_F(MainThreadRunnerTest, ShutdownReleasesAWaitingWorkerWithoutRunningItsFunction) {
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    runner_.Run([&] { ran = true; });
    returned = true;
  });
  // The GUI thread does not process events here: the worker stays queued.
  while (runner_.Waiting() == 0 && !returned.load()) std::this_thread::yield();
  runner_.Shutdown();
  worker.join();
  EXPECT_TRUE(returned.load());
  // The queued call is dropped when the loop finally gets to it.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran.load());

  // Later calls from workers return at once.
  std::thread late([&] { runner_.Run([&] { ran = true; }); });
  late.join();
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace vorn::shell
