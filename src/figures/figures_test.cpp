/*
 * Unit tests for the figures layer: histogram bucketing, quantiles and differences, the striped
 * counter, function-name lookup, per-function figures, calls in flight, slow-call keeping and
 * health, and then the two renderings of a Registry snapshot. Tests that need a snapshot build a
 * Registry, record into it, and may add a source callback, then call Take. The source handle must
 * stay in scope for its callback to fill the snapshot. The Series helper parses the metrics text
 * back into a map and checks that each sample follows its family's HELP and TYPE lines, so one
 * test checks both format and values.
 */
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "figures/json_writer.h"
#include "figures/prometheus_text.h"
#include "figures/registry.h"
#include "figures/stat_json.h"

namespace vorn::figures {
namespace {

using std::chrono::milliseconds;

// A value equal to a bound counts in that bound's bucket, and one above the last bound goes to the
// extra +Inf bucket (index 3 for three bounds).
TEST(HistogramTest, ValueLandsInFirstBucketWhoseBoundHoldsIt) {
  static constexpr double kBounds[] = {1, 2, 5};
  // Both the 1.0001 and 5.1 cases sit just past a bound and show that only exceeding a bound moves
  // a value to the next bucket.
  const struct {
    double value;
    std::size_t bucket;
  } cases[] = {{0, 0}, {1, 0}, {1.0001, 1}, {2, 1}, {4.9, 2}, {5, 2}, {5.1, 3}, {1e9, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // A fresh histogram for each case, so exactly one bucket should hold 1.
    Histogram h(kBounds);
    h.Observe(c.value);
    const HistogramValues v = h.Values();
    ASSERT_EQ(v.counts.size(), 4u);
    for (std::size_t i = 0; i < v.counts.size(); ++i) EXPECT_EQ(v.counts[i], i == c.bucket ? 1u : 0u) << i;
    EXPECT_DOUBLE_EQ(v.sum, c.value);
  }
}

// Worked case {5,5,0,0} at q=0.75: rank is 7.5, the first bucket reaches only 5, and the second
// ends at 10, so the result is 1 + (2-1)*(7.5-5)/5 = 1.5.
TEST(HistogramTest, QuantileInterpolatesInsideTheBucket) {
  static constexpr double kBounds[] = {1, 2, 4};
  HistogramValues v;
  v.bounds = kBounds;
  const struct {
    std::vector<std::uint64_t> counts;
    double q;
    double want;
  } cases[] = {
      {{0, 0, 0, 0}, 0.99, 0},    // empty
      {{10, 0, 0, 0}, 0.5, 0.5},  // half of [0,1]
      {{0, 10, 0, 0}, 1.0, 2},
      {{5, 5, 0, 0}, 0.75, 1.5},
      {{0, 0, 0, 3}, 0.5, 4},  // +Inf reads as the last bound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    // The same bounds are reused and only the counts change per case.
    v.counts = c.counts;
    EXPECT_DOUBLE_EQ(v.Quantile(c.q), c.want);
  }
}

// The 0.002 observation falls before the snapshot, so it is subtracted away; the two 3s land in
// the (2.5, 5] bucket, and with rank 2 of 2 the quantile interpolates to the bucket's upper bound
// 5.
TEST(HistogramTest, MinusLeavesWhatWasObservedBetween) {
  Histogram h(kLatencyBounds);
  h.Observe(0.002);
  const HistogramValues before = h.Values();
  h.Observe(3);
  h.Observe(3);
  const HistogramValues between = h.Values().Minus(before);
  EXPECT_EQ(between.Count(), 2u);
  EXPECT_DOUBLE_EQ(between.sum, 6);
  EXPECT_DOUBLE_EQ(between.Quantile(1.0), 5);
}

// Thread t adds t+1 a total of kAdds times, so the total is kAdds * (1+2+...+13) = kAdds * 13 * 14
// / 2.
TEST(StripedCounterTest, SumsWhatEveryThreadAdded) {
  // More threads than stripes, so that some share one.
  constexpr int kThreads = 13;
  constexpr int kAdds = 2000;
  StripedCounter counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The counter is captured by reference and t by value, so each thread keeps its own increment
    // while all threads share the one counter.
    threads.emplace_back([&counter, t] {
      for (int i = 0; i < kAdds; ++i) counter.Add(static_cast<std::uint64_t>(t) + 1);
    });
  }
  // Every thread is joined before Value is read, so no Add is still pending.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter.Value(), static_cast<std::uint64_t>(kAdds) * kThreads * (kThreads + 1) / 2);
}

// Each label is what kFunctionNames holds at the found index. A known name matches whatever its
// case, and an unknown or empty name maps to the "other" entry.
TEST(FunctionIndexTest, KnownNamesIgnoreCaseAndOthersAreOther) {
  const struct {
    std::u16string name;
    std::string_view label;
  } cases[] = {{u"select", "select"}, {u"SELECT", "select"}, {u"GetId", "getid"},
               {u"Logon2", "Logon2"}, {u"Logon", "Logon"},   {u"nothing", "other"}, {u"", "other"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kFunctionNames[FunctionIndex(c.name)], c.label);
  }
}

// Record and RecordError both observe latency, so three calls give a count of 3, and the min and
// max span the error calls too; only RecordError counts errors and replaces the last error text.
TEST(FunctionFiguresTest, KeepsMinMaxErrorsAndTheLastErrorText) {
  FunctionFigures f;
  f.Record(milliseconds(5), false);
  f.RecordError(milliseconds(1), "first");
  f.RecordError(milliseconds(9), "second");
  EXPECT_EQ(f.latency().Values().Count(), 3u);
  EXPECT_EQ(f.Errors(), 2u);
  EXPECT_EQ(f.Min(), milliseconds(1));
  EXPECT_EQ(f.Max(), milliseconds(9));
  EXPECT_EQ(f.LastError(), "second");
}

// With no call running, OldestStart is the clock's epoch; the 2 ms sleep makes the second call
// start strictly later, so leaving the first must move OldestStart forward.
TEST(CallsInFlightTest, OldestStartIsThatOfTheOldestCallStillRunning) {
  CallsInFlight calls;
  EXPECT_EQ(calls.OldestStart().time_since_epoch().count(), 0);
  const std::size_t first = calls.Enter();
  const auto first_start = calls.OldestStart();
  std::this_thread::sleep_for(milliseconds(2));
  const std::size_t second = calls.Enter();
  EXPECT_EQ(calls.Count(), 2);
  EXPECT_EQ(calls.OldestStart(), first_start);
  calls.Leave(first);
  EXPECT_GT(calls.OldestStart(), first_start);
  calls.Leave(second);
  EXPECT_EQ(calls.Count(), 0);
  EXPECT_EQ(calls.OldestStart().time_since_epoch().count(), 0);
}

// The thirty offers of 1 to 30 ms keep only the slowest kKept, sorted slowest first; the
// expectations of 30 ms first and 11 ms last hold only if kKept is 20. Session ids are cut to
// their first eight characters.
TEST(SlowCallsTest, KeepsTheSlowestOfTheLastHourWithShortSessionIds) {
  SlowCalls slow;
  const auto t0 = std::chrono::system_clock::now();
  for (int i = 1; i <= 30; ++i) {
    slow.Offer(2, milliseconds(i), "0123456789ABCDEF0123456789ABCDEF", "10.0.0.1", t0);
  }
  std::vector<SlowCall> list = slow.List(t0);
  ASSERT_EQ(list.size(), SlowCalls::kKept);
  EXPECT_EQ(list.front().duration, milliseconds(30));
  EXPECT_EQ(list.back().duration, milliseconds(11));
  EXPECT_EQ(list.front().session, "01234567");
  // A faster call gets in once the slow ones are older than an hour.
  const auto later = t0 + SlowCalls::kRecent + std::chrono::seconds(1);
  slow.Offer(3, milliseconds(1), "", "10.0.0.2", later);
  list = slow.List(later);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().client, "10.0.0.2");
}

// With no loop watched the answer is false; two freshly added loops count as having beaten; a time
// past kLoopSilence makes them silent; and once both are removed, nothing is watched again.
TEST(HealthTest, LoopsAnswerOnlyWhileEveryWatchedLoopBeats) {
  Health h;
  const auto now = Health::Clock::now();
  EXPECT_FALSE(h.LoopsAnswering(now)) << "no loop watched";
  const std::size_t a = h.AddLoop();
  const std::size_t b = h.AddLoop();
  EXPECT_TRUE(h.LoopsAnswering(Health::Clock::now()));
  EXPECT_FALSE(h.LoopsAnswering(Health::Clock::now() + Health::kLoopSilence + std::chrono::seconds(1)));
  h.RemoveLoop(a);
  h.RemoveLoop(b);
  EXPECT_FALSE(h.LoopsAnswering(Health::Clock::now()));
}

// A new Health reports the database as not healthy with a reason. A healthy probe drops the reason
// it was given, and it reads as not healthy once older than kProbeFresh. An unhealthy probe keeps
// its reason text.
TEST(HealthTest, AHealthyProbeGoesStale) {
  Health h;
  EXPECT_FALSE(h.Database().healthy);
  EXPECT_FALSE(h.Database().reason.empty());
  const auto t = Health::Clock::now();
  h.SetProbe(true, "ignored", t);
  EXPECT_TRUE(h.Database(t).healthy);
  EXPECT_EQ(h.Database(t).reason, "");
  EXPECT_FALSE(h.Database(t + Health::kProbeFresh + std::chrono::seconds(1)).healthy);
  h.SetProbe(false, "mất kết nối", t);
  EXPECT_EQ(h.Database(t).reason, "mất kết nối");
}

// The series of a metrics text, by name with labels; fails on a sample whose
// family had no HELP and TYPE before it.
std::map<std::string, std::string> Series(const std::string& text) {
  std::map<std::string, std::string> series;
  std::set<std::string> helped, typed;
  std::map<std::string, std::string> types;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# HELP ", 0) == 0) {
      // "# HELP " is seven characters, so the family name runs from index 7 to the next space.
      const std::string name = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_TRUE(helped.insert(name).second) << "HELP twice: " << name;
      continue;
    }
    if (line.rfind("# TYPE ", 0) == 0) {
      const std::string name = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_TRUE(typed.insert(name).second) << "TYPE twice: " << name;
      // The type is the last word of the TYPE line.
      types[name] = line.substr(line.rfind(' ') + 1);
      continue;
    }
    // The value follows the last space; everything before it, labels included, is the series key.
    const std::size_t space = line.rfind(' ');
    const std::string key = line.substr(0, space);
    // The family is the key up to its label list, or the whole key when it has no labels.
    std::string family = key.substr(0, key.find('{'));
    if (!typed.count(family)) {
      // Histogram series carry _bucket, _sum or _count after the family name; the suffix is
      // stripped only when the base name was typed as histogram, e.g. vorn_getid_group_size_count
      // maps to vorn_getid_group_size.
      for (const char* suffix : {"_bucket", "_sum", "_count"}) {
        const std::string s = suffix;
        if (family.size() > s.size() && family.compare(family.size() - s.size(), s.size(), s) == 0 &&
            types[family.substr(0, family.size() - s.size())] == "histogram") {
          family = family.substr(0, family.size() - s.size());
        }
      }
    }
    EXPECT_TRUE(helped.count(family) && typed.count(family)) << "no HELP/TYPE before " << line;
    // emplace fails on a repeated key, which flags a series written twice.
    EXPECT_TRUE(series.emplace(key, line.substr(space + 1)).second) << "series twice: " << key;
  }
  return series;
}

TEST(PrometheusTextTest, EverySeriesOnceUnderItsFamilyAndCountsAgree) {
  Registry r;
  r.SetVersion("1.0.0.0");
  // One ok call of 3 ms and one error of 200 ms: the calls total and the histogram count are both
  // 2, and only the 3 ms call is at or below the 0.005 bound.
  r.functions[FunctionIndex(u"select")].Record(milliseconds(3), false);
  r.functions[FunctionIndex(u"select")].RecordError(milliseconds(200), "x");
  r.functions[kOtherFunction].Record(milliseconds(1), true);
  r.getid.group_size.Observe(3);
  r.pool.max.Set(200);
  r.pool.in_use.Add(2);
  // The source must stay alive until Take, or sessions_alive would read 0.
  auto source = r.AddSource([](Snapshot& s) { s.sessions_alive = 4; });
  const std::string text = PrometheusText(r.Take());
  const auto series = Series(text);
  EXPECT_EQ(series.at("vorn_function_calls_total{function=\"select\"}"), "2");
  EXPECT_EQ(series.at("vorn_function_duration_seconds_count{function=\"select\"}"), "2");
  EXPECT_EQ(series.at("vorn_function_duration_seconds_bucket{function=\"select\",le=\"0.005\"}"), "1");
  EXPECT_EQ(series.at("vorn_function_duration_seconds_bucket{function=\"select\",le=\"+Inf\"}"), "2");
  EXPECT_EQ(series.at("vorn_function_errors_total{function=\"other\"}"), "1");
  // The commit-group counter is the group-size histogram's count, here one observation.
  EXPECT_EQ(series.at("vorn_getid_commit_groups_total"), "1");
  EXPECT_EQ(series.at("vorn_getid_group_size_count"), "1");
  // Free slots are derived as max minus in use: 200 - 2 = 198.
  EXPECT_EQ(series.at("vorn_pool_slots_free"), "198");
  EXPECT_EQ(series.at("vorn_sessions_alive"), "4");
  EXPECT_EQ(series.at("vorn_build_info{version=\"1.0.0.0\"}"), "1");
#if defined(__linux__)
  // The process series appear only when the platform sample fills them, which this test expects on
  // Linux.
  EXPECT_TRUE(series.count("process_resident_memory_bytes"));
  EXPECT_TRUE(series.count("process_open_fds"));
  EXPECT_TRUE(series.count("process_cpu_seconds_total"));
#endif
}

// Both the session list ("id") and the slow calls ("session") show only the first eight
// characters; finding no "AAAAAAAAB" anywhere proves the full id never leaks.
TEST(StatJsonTest, NamesSessionsByTheirPrefixOnly) {
  Registry r;
  r.slow_calls.Offer(2, milliseconds(7), "AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDD", "10.1.1.1", std::chrono::system_clock::now());
  auto source = r.AddSource([](Snapshot& s) {
    s.sessions.push_back(SessionView{"AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDD", "10.1.1.1", 1.5, false});
  });
  const std::string json = StatJson(r.Take(), [](JsonWriter& w) { w.Key("history").BeginArray().EndArray(); });
  EXPECT_EQ(json.find("AAAAAAAAB"), std::string::npos) << json;
  EXPECT_NE(json.find("\"id\":\"AAAAAAAA\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"session\":\"AAAAAAAA\""), std::string::npos) << json;
  // The extra callback writes its member last, just before the closing brace of the top object.
  EXPECT_EQ(json.substr(json.size() - 13), "\"history\":[]}") << json;
}

TEST(JsonWriterTest, EscapesTextsAndPlacesCommas) {
  JsonWriter w;
  w.BeginObject().Key("a\"b").String("x\\y\n\x01").Key("n").BeginArray().Integer(1).Number(0.5).Null().EndArray();
  // A non-finite number is written as null.
  w.Key("inf").Number(1.0 / 0.0).EndObject();
  EXPECT_EQ(w.Text(), R"({"a\"b":"x\\y\n\u0001","n":[1,0.5,null],"inf":null})");
}

// Once the handle goes out of scope, Take no longer calls the callback, so the field keeps its
// default of 0.
TEST(SourceTest, ASourceStopsFillingOnceDropped) {
  Registry r;
  {
    auto source = r.AddSource([](Snapshot& s) { s.sessions_alive = 9; });
    EXPECT_EQ(r.Take().sessions_alive, 9);
  }
  EXPECT_EQ(r.Take().sessions_alive, 0);
}

}  // namespace
}  // namespace vorn::figures
