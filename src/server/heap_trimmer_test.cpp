/*
 * Checks that HeapTrimmer::Look calls the release function exactly once when the reported free
 * bytes reach the default min_free_bytes, and not at all below it, with counting lambdas standing
 * in for the heap.
 */
#include "server/heap_trimmer.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(HeapTrimmerTest, GivesMemoryBackOnlyWhenEnoughIsFree) {
  struct Case {
    const char* name;
    std::size_t free_bytes;
    bool released;
  };
  // The two middle cases sit one byte apart around 8 << 20, so together they show the comparison
  // is inclusive.
  const Case cases[] = {
      {"nothing free", 0, false},
      {"just below the threshold", (8u << 20) - 1, false},
      {"at the threshold", 8u << 20, true},
      {"far above", 500u << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int releases = 0;
    HeapTrimmer::Options options;
    options.free_bytes = [&] { return c.free_bytes; };
    options.release = [&] { ++releases; };
    const HeapTrimmer trimmer(options);
    trimmer.Look();
    EXPECT_EQ(releases, c.released ? 1 : 0);
  }
}

}  // namespace
}  // namespace vorn
