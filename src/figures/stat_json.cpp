/*
 * Writes a Snapshot as the JSON of /stat, one section after another through a single JsonWriter.
 * Figures are derived here: averages from histogram sums, quantiles in milliseconds, free pool
 * slots, and times as ISO texts through IsoTime. Negative process figures and a missing start time
 * become null, and the caller's `more` adds members at the end of the outer object.
 */
#include "figures/stat_json.h"

#include <cstdio>
#include <ctime>

namespace vorn::figures {

namespace {

double Ms(double seconds) { return seconds * 1000.0; }

// A negative value is written as null, and zero and up as an integer.
void Optional(JsonWriter& w, std::string_view key, std::int64_t value) {
  w.Key(key);
  if (value >= 0) w.Integer(value);
  else w.Null();
}

}  // namespace

std::string IsoTime(std::chrono::system_clock::time_point t) {
  // Times are cut to whole milliseconds. Example: 1500 ms past the epoch gives secs 1 and fraction
  // 500, so 1970-01-01T00:00:01.500Z.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
#if defined(_WIN32)
  gmtime_s(&tm, &secs);
#else
  gmtime_r(&secs, &tm);
#endif
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

std::string StatJson(const Snapshot& s, const std::function<void(JsonWriter&)>& more) {
  JsonWriter w;
  w.BeginObject();
  w.Key("version").String(s.version);
  w.Key("now").String(IsoTime(s.taken));
  // A negative start time leaves start_time and uptime_seconds null. Otherwise the double seconds
  // are turned into a clock point, and uptime is measured up to the snapshot's time, not the
  // present.
  if (s.process.start_time_seconds >= 0) {
    const auto start = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(s.process.start_time_seconds)));
    w.Key("start_time").String(IsoTime(start));
    w.Key("uptime_seconds").Number(std::chrono::duration<double>(s.taken - start).count());
  } else {
    w.Key("start_time").Null();
    w.Key("uptime_seconds").Null();
  }

  w.Key("health").BeginObject();
  w.Key("live").Bool(s.loops_answering);
  w.Key("ready").Bool(s.database_healthy);
  w.Key("reason").String(s.database_reason);
  w.EndObject();

  w.Key("http").BeginObject();
  w.Key("requests").BeginObject();
  // Index i is status / 100 - 1, as in HttpFigures::CountStatus.
  static constexpr const char* kClasses[] = {"1xx", "2xx", "3xx", "4xx", "5xx"};
  for (std::size_t i = 0; i < s.requests_by_class.size(); ++i) w.Key(kClasses[i]).Unsigned(s.requests_by_class[i]);
  w.EndObject();
  w.Key("received_bytes").Unsigned(s.received_bytes);
  w.Key("sent_bytes").Unsigned(s.sent_bytes);
  w.Key("connections_accepted").Unsigned(s.connections_accepted);
  w.Key("connections_open").Integer(s.connections_open);
  w.EndObject();

  // Merged once, for both quantiles over all functions.
  const HistogramValues all = s.AllLatency();
  w.Key("calls").BeginObject();
  w.Key("total").Unsigned(s.TotalCalls());
  w.Key("errors").Unsigned(s.TotalErrors());
  w.Key("in_flight").Integer(s.calls_in_flight);
  w.Key("oldest_start");
  // Written only while a call runs and the start is not the epoch, which the snapshot uses for
  // none.
  if (s.calls_in_flight > 0 && s.oldest_call_start.time_since_epoch().count() != 0) w.String(IsoTime(s.oldest_call_start));
  else w.Null();
  w.Key("p50_ms").Number(Ms(all.Quantile(0.5)));
  w.Key("p99_ms").Number(Ms(all.Quantile(0.99)));
  w.EndObject();

  w.Key("functions").BeginArray();
  for (const auto& f : s.functions) {
    const std::uint64_t calls = f.Calls();
    w.BeginObject();
    w.Key("name").String(f.name);
    w.Key("calls").Unsigned(calls);
    w.Key("errors").Unsigned(f.errors);
    w.Key("min_ms").Number(Ms(f.min_seconds));
    // Zero calls give 0 rather than a division by zero. Example: 0.0027 s over 3 calls gives 0.9
    // ms.
    w.Key("avg_ms").Number(calls > 0 ? Ms(f.latency.sum / static_cast<double>(calls)) : 0.0);
    w.Key("max_ms").Number(Ms(f.max_seconds));
    w.Key("p99_ms").Number(Ms(f.latency.Quantile(0.99)));
    w.Key("last_error").String(f.last_error);
    w.EndObject();
  }
  w.EndArray();

  w.Key("slowest").BeginArray();
  for (const SlowCall& c : s.slowest) {
    w.BeginObject();
    // An index past the table falls back to kOtherFunction's name.
    w.Key("function").String(kFunctionNames[c.function < kFunctionNames.size() ? c.function : kOtherFunction]);
    w.Key("ms").Number(Ms(std::chrono::duration<double>(c.duration).count()));
    // Cut again to 8 characters, so no longer session text leaves even if the field holds more.
    w.Key("session").String(c.session.substr(0, 8));
    w.Key("client").String(c.client);
    w.Key("when").String(IsoTime(c.when));
    w.EndObject();
  }
  w.EndArray();

  w.Key("pool").BeginObject();
  w.Key("max").Integer(s.pool_max);
  w.Key("in_use").Integer(s.pool_in_use);
  // Example: max 200 and in_use 15 give 185.
  w.Key("free").Integer(s.pool_max - s.pool_in_use);
  w.Key("busy_refused").Unsigned(s.pool_busy_refused);
  w.Key("reconnects").Unsigned(s.pool_reconnects);
  w.Key("cancelled").Unsigned(s.pool_cancelled);
  w.Key("wait_p99_ms").Number(Ms(s.pool_wait.Quantile(0.99)));
  w.EndObject();

  w.Key("sessions").BeginObject();
  w.Key("alive").Integer(s.sessions_alive);
  w.Key("created").Unsigned(s.sessions_created);
  w.Key("ended").BeginObject();
  w.Key("logout").Unsigned(s.sessions_ended_logout);
  w.Key("expiry").Unsigned(s.sessions_ended_expiry);
  w.Key("other").Unsigned(s.sessions_ended_other);
  w.EndObject();
  w.Key("list").BeginArray();
  for (const SessionView& v : s.sessions) {
    w.BeginObject();
    w.Key("id").String(v.id_prefix.substr(0, 8));
    w.Key("client").String(v.client);
    w.Key("idle_seconds").Number(v.idle_seconds);
    w.Key("in_use").Bool(v.in_use);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();

  const std::uint64_t groups = s.getid_group_size.Count();
  w.Key("getid").BeginObject();
  w.Key("groups").Unsigned(groups);
  // Mean group size is the histogram's sum over its count, and 0 with no groups.
  w.Key("avg_group_size").Number(groups > 0 ? s.getid_group_size.sum / static_cast<double>(groups) : 0.0);
  w.Key("commit_p99_ms").Number(Ms(s.getid_commit.Quantile(0.99)));
  w.EndObject();

  w.Key("compression").BeginObject();
  w.Key("input_bytes").Unsigned(s.deflate_input_bytes);
  w.Key("output_bytes").Unsigned(s.deflate_output_bytes);
  w.Key("stored_replies").Unsigned(s.replies_stored);
  w.EndObject();

  w.Key("log").BeginObject();
  w.Key("lines").Unsigned(s.log_lines);
  w.Key("write_failures").Unsigned(s.log_write_failures);
  w.EndObject();

  w.Key("process").BeginObject();
  Optional(w, "resident_bytes", s.process.resident_bytes);
  w.Key("cpu_seconds");
  // Written inline because cpu_seconds is a double; a negative value is likewise null.
  if (s.process.cpu_seconds >= 0) w.Number(s.process.cpu_seconds);
  else w.Null();
  Optional(w, "open_fds", s.process.open_fds);
  Optional(w, "open_handles", s.process.open_handles);
  Optional(w, "threads", s.process.threads);
  w.EndObject();

  // Runs before the closing brace, so its members land inside the outer object, after process.
  if (more) more(w);
  w.EndObject();
  return w.Text();
}

}  // namespace vorn::figures
