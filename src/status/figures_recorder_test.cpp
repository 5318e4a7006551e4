/*
 * Tests MinuteHistory's ring of minute records and FiguresRecorder's closing of minutes, its JSON
 * history and its own ticking thread. The tests feed hand-made samples whose calls and steady
 * seconds give exact rates.
 */
#include "status/figures_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vorn::status {
namespace {

FiguresSample Calls(double at, std::uint64_t calls) {
  FiguresSample s;
  s.steady_seconds = at;
  s.calls = calls;
  s.pool_max = 200;
  return s;
}

TEST(MinuteHistoryTest, KeepsTheNewestMinutesOldestFirstOnceFull) {
  MinuteHistory history(3);
  // Five records go into three slots: only the starts 180, 240 and 300 stay, oldest first.
  for (int i = 1; i <= 5; ++i) history.Add(MinuteRecord{i * 60, {}});
  const std::vector<MinuteRecord> all = history.Last(10);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].start_unix_seconds, 180);
  EXPECT_EQ(all[2].start_unix_seconds, 300);
  const std::vector<MinuteRecord> two = history.Last(2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].start_unix_seconds, 240);
}

TEST(MinuteHistoryTest, ADayOfMinutesStaysWellUnderItsMemoryBudget) {
  MinuteHistory history;
  // 1440 is the number of minutes in a day.
  EXPECT_EQ(history.Capacity(), 1440u);
  EXPECT_LT(history.Capacity() * sizeof(MinuteRecord), 256u * 1024u);
}

TEST(FiguresRecorderTest, ClosesAMinuteWhenTheWallClockEntersTheNext) {
  FiguresRecorder recorder([] { return FiguresSample{}; }, {});
  const std::int64_t t0 = 1'700'000'040;  // 00:54:00 of a minute's start... plus 0
  recorder.Record(Calls(0, 0), t0);
  recorder.Record(Calls(30, 60), t0 + 30);
  EXPECT_TRUE(recorder.History().Last(10).empty());
  EXPECT_DOUBLE_EQ(recorder.Recent().calls_per_second, 2.0);

  // Entering the next minute closes the first one: 300 calls over 60 s gives 5 per second, and the
  // last tick's rate is (300 − 60) / 30 = 8.
  recorder.Record(Calls(60, 300), t0 + 60);
  const std::vector<MinuteRecord> minutes = recorder.History().Last(10);
  ASSERT_EQ(minutes.size(), 1u);
  EXPECT_EQ(minutes[0].start_unix_seconds, t0 / 60 * 60);
  EXPECT_DOUBLE_EQ(minutes[0].figures.calls_per_second, 5.0);
  EXPECT_DOUBLE_EQ(recorder.Recent().calls_per_second, 8.0);
}

TEST(FiguresRecorderTest, HistoryJsonEndsWithTheOpenMinuteAndKeepsTheCountAskedFor) {
  FiguresRecorder recorder([] { return FiguresSample{}; }, {});
  std::int64_t t = 6'000'000;  // a minute's start
  for (int i = 0; i <= 3; ++i) recorder.Record(Calls(i * 60.0, i * 60u), t + i * 60);
  // The closed minutes start at 6000000, 6000060 and 6000120. This tick stays in the minute of
  // 6000180, with a recent rate of 20 calls in 20 s = 1. Asking for 2 takes the last two closed
  // minutes, drops the oldest and appends the open minute.
  recorder.Record(Calls(200, 200), t + 3 * 60 + 20);
  const std::string json = recorder.HistoryJson(2);
  EXPECT_NE(json.find("\"start\":[6000120,6000180]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"pool_max\":[200,200]"), std::string::npos) << json;
  // No latency was recorded: null, not a number a chart would draw as 0.
  EXPECT_NE(json.find("\"p99_seconds\":[null,null]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"recent\":{\"calls_per_second\":1,"), std::string::npos) << json;
}

TEST(FiguresRecorderTest, TicksOnItsOwnThreadUntilStopped) {
  std::atomic<int> reads{0};
  FiguresRecorder recorder(
      [&] {
        const int n = ++reads;
        // Each read adds 10 calls in 0.01 s, so any two consecutive samples give 1000 calls per
        // second.
        return Calls(n * 0.01, static_cast<std::uint64_t>(n) * 10);
      },
      {.tick = std::chrono::milliseconds(10), .minutes = 5});
  recorder.Start();
  while (reads.load() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  recorder.Stop();
  const int after_stop = reads.load();
  EXPECT_NEAR(recorder.Recent().calls_per_second, 1000.0, 1e-6);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Once Stop has joined the thread, no further reads occur.
  EXPECT_EQ(reads.load(), after_stop);
}

}  // namespace
}  // namespace vorn::status
