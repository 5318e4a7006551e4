/*
 * Compares whole status lines for an idle server, a busy one and p99 latencies in each unit range.
 * This pins the labels, separators, decimal comma and rounding together.
 */
#include "status/status_line.h"

#include <gtest/gtest.h>


namespace vorn::status {
namespace {

// Sets only the fields the line shows; p50 and errors keep their defaults.
IntervalFigures Figures(double rate, std::optional<double> p99, int in_use, int max, int sessions) {
  IntervalFigures f;
  f.calls_per_second = rate;
  f.p99_seconds = p99;
  f.pool_in_use = in_use;
  f.pool_max = max;
  f.sessions_alive = sessions;
  return f;
}

TEST(StatusLineTextTest, ShowsRateP99PoolAndSessions) {
  struct Case {
    const char* name;
    IntervalFigures figures;
    const char* want;
  };
  // The rate always keeps one decimal (1500 gives "1500,0"). A p99 of 2.25 s is expected as "2,2
  // s".
  const Case cases[] = {
      {"idle", Figures(0, std::nullopt, 0, 200, 0),
       "Lượt gọi/giây: 0,0 | p99: - | Kết nối CSDL: 0/200 | Phiên làm việc: 0"},
      {"busy, milliseconds", Figures(12.46, 0.0449, 3, 200, 7),
       "Lượt gọi/giây: 12,5 | p99: 45 ms | Kết nối CSDL: 3/200 | Phiên làm việc: 7"},
      {"sub-10 ms keeps a decimal", Figures(1500, 0.00076, 200, 200, 1234),
       "Lượt gọi/giây: 1500,0 | p99: 0,8 ms | Kết nối CSDL: 200/200 | Phiên làm việc: 1234"},
      {"seconds", Figures(0.2, 2.25, 1, 200, 1),
       "Lượt gọi/giây: 0,2 | p99: 2,2 s | Kết nối CSDL: 1/200 | Phiên làm việc: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusLineText(c.figures), c.want);
  }
}

}  // namespace
}  // namespace vorn::status
