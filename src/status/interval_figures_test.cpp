/*
 * Checks HistogramQuantile against hand-worked histograms over four bounds, and Between against
 * pairs of samples built by Sample. The Between cases cover the rate and errors as differences,
 * quantiles from only the calls in between, totals that went backwards, and two samples at the
 * same moment.
 */
#include "status/interval_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vorn::status {
namespace {

// Four bounds, so every histogram here holds five counts, the last for the overflow.
const std::vector<double> kBounds = {0.001, 0.01, 0.1, 1.0};

TEST(HistogramQuantileTest, InterpolatesInsideTheBucketTheRankFallsIn) {
  struct Case {
    const char* name;
    double q;
    std::vector<std::uint64_t> counts;  // one per bound plus the overflow
    std::optional<double> want;
  };
  // Worked cases: in "p99 at the top of the third bucket" the rank is 99 and the first three
  // buckets sum to exactly 99, so 0.01 + 0.09 * 49/49 = 0.1. In "overflow reads as the last bound"
  // the rank of 99 falls in the overflow bucket, giving 1.0.
  const Case cases[] = {
      {"empty histogram", 0.5, {0, 0, 0, 0, 0}, std::nullopt},
      {"all in the first bucket start at zero", 0.5, {10, 0, 0, 0, 0}, 0.0005},
      {"middle of the second bucket", 0.5, {0, 10, 0, 0, 0}, 0.0055},
      {"p99 at the top of the third bucket", 0.99, {50, 0, 49, 1, 0}, 0.1},
      {"p99 reaches into the fourth bucket", 0.99, {0, 0, 98, 2, 0}, 0.1 + 0.9 * 0.5},
      {"overflow reads as the last bound", 0.99, {1, 0, 0, 0, 99}, 1.0},
      {"empty buckets before the rank are skipped", 0.5, {0, 0, 0, 4, 0}, 0.1 + 0.9 * 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> got = HistogramQuantile(c.q, kBounds, c.counts);
    // Asserting on presence first stops a case before `*got` is read from an empty optional.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_NEAR(*got, *c.want, 1e-12);
    }
  }
}

// Every sample shares kBounds, so Between finds equal shapes and differences the histograms.
FiguresSample Sample(double at, std::uint64_t calls, std::uint64_t errors, std::vector<std::uint64_t> counts) {
  FiguresSample s;
  s.steady_seconds = at;
  s.calls = calls;
  s.errors = errors;
  s.latency_bounds = kBounds;
  s.latency_counts = std::move(counts);
  return s;
}

TEST(BetweenTest, RatesAndQuantilesCoverOnlyTheCallsInBetween) {
  // Before: 100 slow calls; in between: 50 fast ones. The slow ones must not
  // move the interval's p99.
  FiguresSample earlier = Sample(10, 100, 3, {0, 0, 0, 0, 100});
  // 50 calls over 10 seconds give 5 per second and 5 - 3 gives 2 errors. The interval histogram is
  // {50,0,0,0,0}, so p99 (rank 49.5) lands in the first bucket at 0.00099.
  FiguresSample later = Sample(20, 150, 5, {50, 0, 0, 0, 100});
  later.pool_in_use = 4;
  later.pool_max = 200;
  later.sessions_alive = 7;
  const IntervalFigures f = Between(earlier, later);
  EXPECT_DOUBLE_EQ(f.calls_per_second, 5.0);
  EXPECT_EQ(f.errors, 2u);
  ASSERT_TRUE(f.p99_seconds.has_value());
  EXPECT_LE(*f.p99_seconds, 0.001);
  EXPECT_EQ(f.pool_in_use, 4);
  EXPECT_EQ(f.pool_max, 200);
  EXPECT_EQ(f.sessions_alive, 7);
}

TEST(BetweenTest, NoCallsGiveZeroRateAndNoLatency) {
  // Both samples hold the same totals five seconds apart, so every difference is zero and neither
  // quantile has a value.
  const FiguresSample s = Sample(5, 40, 0, {10, 10, 10, 10, 0});
  FiguresSample later = s;
  later.steady_seconds = 10;
  const IntervalFigures f = Between(s, later);
  EXPECT_EQ(f.calls_per_second, 0.0);
  EXPECT_FALSE(f.p50_seconds.has_value());
  EXPECT_FALSE(f.p99_seconds.has_value());
}

TEST(BetweenTest, TotalsThatWentBackwardsCountAsNoActivity) {
  // Every later total is smaller, so Grown gives zero for the calls, the errors and each bucket
  // alike.
  const FiguresSample earlier = Sample(0, 1000, 50, {1000, 0, 0, 0, 0});
  const FiguresSample later = Sample(1, 10, 1, {10, 0, 0, 0, 0});
  const IntervalFigures f = Between(earlier, later);
  EXPECT_EQ(f.calls_per_second, 0.0);
  EXPECT_EQ(f.errors, 0u);
  EXPECT_FALSE(f.p99_seconds.has_value());
}

TEST(BetweenTest, SamplesAtTheSameMomentGiveNoRate) {
  const FiguresSample s = Sample(3, 10, 0, {10, 0, 0, 0, 0});
  // Zero elapsed seconds skip the division in Between.
  EXPECT_EQ(Between(s, s).calls_per_second, 0.0);
}

}  // namespace
}  // namespace vorn::status
