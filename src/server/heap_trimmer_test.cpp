#include "server/heap_trimmer.h"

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

TEST(HeapTrimmerTest, GivesMemoryBackOnlyWhenEnoughIsFree) {
  struct Case {
    const char* name;
    std::size_t free_bytes;
    bool released;
  };
  const Case cases[] = {
      {"nothing free", 0, false},
      {"just below the threshold", (8u << 20) - 1, false},
      {"at the threshold", 8u << 20, true},
      {"far above", 500u << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> looks{0};
    std::atomic<int> releases{0};
    HeapTrimmer::Options options;
    options.every = 1ms;
    options.free_bytes = [&] {
      ++looks;
      return c.free_bytes;
    };
    options.release = [&] { ++releases; };
    HeapTrimmer trimmer(options);
    trimmer.Start();
    ASSERT_TRUE(WaitUntil([&] { return looks.load() >= 3; }));
    trimmer.Stop();
    if (c.released) {
      EXPECT_GE(releases.load(), 2);
    } else {
      EXPECT_EQ(releases.load(), 0);
    }
  }
}

TEST(HeapTrimmerTest, StopEndsTheThreadWithoutWaitingForTheNextLook) {
  std::atomic<int> looks{0};
  HeapTrimmer::Options options;
  options.every = std::chrono::hours(1);
  options.free_bytes = [&] {
    ++looks;
    return std::size_t{0};
  };
  HeapTrimmer trimmer(options);
  trimmer.Start();
  trimmer.Stop();  // would hang for an hour if it waited
  EXPECT_EQ(looks.load(), 0);
  trimmer.Start();  // and it starts again after a stop
  trimmer.Stop();
}

}  // namespace
}  // namespace vorn
