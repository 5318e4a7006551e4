/*
 * Renders a Snapshot as metrics text. The Writer appends HELP and TYPE lines for each family, and
 * then that family's samples. Histograms are written with cumulated buckets, a sum and a count.
 * PrometheusText writes each family once, then all its samples, so series spread over many
 * functions are grouped by family, not by function. Process figures are written only when the
 * sample holds them.
 */
#include "figures/prometheus_text.h"

#include <chrono>
#include <cstdint>

#include "figures/number_text.h"

namespace vorn::figures {

namespace {

// Escapes backslash, quote and newline so a value can sit inside a quoted label.
std::string LabelValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

class Writer {
 public:
  // The HELP and TYPE lines must come before any sample of the family, and only once.
  void Family(std::string_view name, std::string_view type, std::string_view help) {
    out_.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
  }
  // `labels` is "" or a ready label list without braces: a="b",c="d".
  void Sample(std::string_view name, std::string_view labels, double value) {
    // Doubles go through NumberText, so the text uses a "." whatever the locale and writes +Inf,
    // -Inf and NaN by name.
    out_.append(name);
    if (!labels.empty()) out_.append("{").append(labels).append("}");
    out_.append(" ").append(NumberText(value)).append("\n");
  }
  // Integer overloads write exact decimal digits with no floating-point rounding.
  void Sample(std::string_view name, std::string_view labels, std::uint64_t value) {
    out_.append(name);
    if (!labels.empty()) out_.append("{").append(labels).append("}");
    out_.append(" ").append(std::to_string(value)).append("\n");
  }
  void Sample(std::string_view name, std::string_view labels, std::int64_t value) {
    out_.append(name);
    if (!labels.empty()) out_.append("{").append(labels).append("}");
    out_.append(" ").append(std::to_string(value)).append("\n");
  }
  // One pairs a family with its single unlabelled sample.
  void One(std::string_view name, std::string_view type, std::string_view help, std::uint64_t value) {
    Family(name, type, help);
    Sample(name, "", value);
  }
  void One(std::string_view name, std::string_view type, std::string_view help, std::int64_t value) {
    Family(name, type, help);
    Sample(name, "", value);
  }
  void One(std::string_view name, std::string_view type, std::string_view help, double value) {
    Family(name, type, help);
    Sample(name, "", value);
  }
  // The series of one histogram (its family written before).
  void Histogram(std::string_view name, std::string_view labels, const HistogramValues& h) {
    // The bucket label le is appended after any other labels, separated by a comma.
    const std::string prefix = labels.empty() ? std::string() : std::string(labels) + ",";
    std::uint64_t cumulated = 0;
    // Buckets are cumulated: for a 3 ms call and a 200 ms call, le="0.005" reads 1, and every
    // later bound through +Inf reads 2.
    for (std::size_t i = 0; i < h.counts.size(); ++i) {
      cumulated += h.counts[i];
      const std::string le = i < h.bounds.size() ? NumberText(h.bounds[i]) : std::string("+Inf");
      Sample(std::string(name) + "_bucket", prefix + "le=\"" + le + "\"", cumulated);
    }
    Sample(std::string(name) + "_sum", labels, h.sum);
    // The count is the final cumulated value, which equals the +Inf bucket.
    Sample(std::string(name) + "_count", labels, cumulated);
  }
  // Moving out leaves out_ in a moved-from state, so the writer is used for one text only.
  [[nodiscard]] std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Seconds since the system clock's epoch, as a double.
double Seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

std::string PrometheusText(const Snapshot& s) {
  Writer w;
  w.Family("vorn_build_info", "gauge", "Version of the running VORN server; always 1.");
  // The version is passed through LabelValue so quotes in it stay inside the label.
  w.Sample("vorn_build_info", "version=\"" + LabelValue(s.version) + "\"", std::int64_t{1});
  w.One("vorn_up_loops", "gauge", "1 while the client listener's event loops answer, else 0.",
        std::int64_t{s.loops_answering ? 1 : 0});
  w.One("vorn_database_ready", "gauge", "1 while the database probe is healthy, else 0.",
        std::int64_t{s.database_healthy ? 1 : 0});

  w.Family("vorn_http_requests_total", "counter", "HTTP requests answered on the client port, by status class.");
  static constexpr const char* kClasses[] = {"1xx", "2xx", "3xx", "4xx", "5xx"};
  // The index into kClasses gives the label, so index 0 is 1xx and so on.
  for (std::size_t i = 0; i < s.requests_by_class.size(); ++i) {
    w.Sample("vorn_http_requests_total", std::string("class=\"") + kClasses[i] + "\"", s.requests_by_class[i]);
  }
  w.One("vorn_http_received_bytes_total", "counter", "Bytes received on the client port.", s.received_bytes);
  w.One("vorn_http_sent_bytes_total", "counter", "Bytes sent on the client port.", s.sent_bytes);
  w.One("vorn_http_connections_accepted_total", "counter", "Client connections accepted.", s.connections_accepted);
  w.One("vorn_http_connections_open", "gauge", "Client connections open now.", s.connections_open);

  w.One("vorn_calls_in_flight", "gauge", "Remote calls running now.", s.calls_in_flight);
  // Both conditions are needed: with no call running, or with the epoch as the start, the figure
  // is 0 rather than an epoch-based time.
  w.One("vorn_oldest_call_start_time_seconds", "gauge",
        "Start of the oldest remote call still running, since the Unix epoch; 0 when none runs.",
        s.calls_in_flight > 0 && s.oldest_call_start.time_since_epoch().count() != 0 ? Seconds(s.oldest_call_start) : 0.0);

  // Each loop over the functions writes one family in full before the next family begins.
  w.Family("vorn_function_calls_total", "counter", "Remote calls, by function.");
  // Calls come from f.Calls(), counted in the same sweep as the function's histogram.
  for (const auto& f : s.functions) w.Sample("vorn_function_calls_total", "function=\"" + std::string(f.name) + "\"", f.Calls());
  w.Family("vorn_function_errors_total", "counter", "Remote calls that failed, by function.");
  for (const auto& f : s.functions) w.Sample("vorn_function_errors_total", "function=\"" + std::string(f.name) + "\"", f.errors);
  w.Family("vorn_function_duration_seconds", "histogram", "Time a remote call took, by function.");
  for (const auto& f : s.functions) w.Histogram("vorn_function_duration_seconds", "function=\"" + std::string(f.name) + "\"", f.latency);

  w.One("vorn_pool_slots_max", "gauge", "Slots of the database connection pool.", s.pool_max);
  w.One("vorn_pool_slots_in_use", "gauge", "Pool slots lent to a call now.", s.pool_in_use);
  // The free count is derived, e.g. 200 max and 2 in use give 198.
  w.One("vorn_pool_slots_free", "gauge", "Pool slots free now.", s.pool_max - s.pool_in_use);
  w.One("vorn_pool_busy_refusals_total", "counter", "Calls refused because every pool slot was lent.", s.pool_busy_refused);
  w.Family("vorn_pool_wait_seconds", "histogram", "Time taken to get a pool slot, opening a new connection included.");
  w.Histogram("vorn_pool_wait_seconds", "", s.pool_wait);
  w.One("vorn_pool_reconnects_total", "counter", "Pooled connections opened afresh after a loss.", s.pool_reconnects);
  w.One("vorn_pool_cancelled_calls_total", "counter", "Calls whose statement was cancelled by the call limit.",
        s.pool_cancelled);

  w.One("vorn_sessions_alive", "gauge", "Client sessions held now.", s.sessions_alive);
  w.One("vorn_sessions_created_total", "counter", "Client sessions opened.", s.sessions_created);
  w.Family("vorn_sessions_ended_total", "counter", "Client sessions ended, by reason.");
  w.Sample("vorn_sessions_ended_total", "reason=\"logout\"", s.sessions_ended_logout);
  w.Sample("vorn_sessions_ended_total", "reason=\"expiry\"", s.sessions_ended_expiry);
  w.Sample("vorn_sessions_ended_total", "reason=\"other\"", s.sessions_ended_other);

  // The group counter is the group-size histogram's count, so the two always agree.
  w.One("vorn_getid_commit_groups_total", "counter", "Commit groups of getid draws.", s.getid_group_size.Count());
  w.Family("vorn_getid_group_size", "histogram", "getid calls committed together in one group.");
  w.Histogram("vorn_getid_group_size", "", s.getid_group_size);
  w.Family("vorn_getid_commit_seconds", "histogram", "Time a getid group's commit took.");
  w.Histogram("vorn_getid_commit_seconds", "", s.getid_commit);

  w.One("vorn_deflate_input_bytes_total", "counter", "Reply bytes before compression.", s.deflate_input_bytes);
  w.One("vorn_deflate_output_bytes_total", "counter", "Reply bytes after compression.", s.deflate_output_bytes);
  w.One("vorn_replies_stored_total", "counter", "Replies sent uncompressed because compressing saved nothing.",
        s.replies_stored);

  w.One("vorn_log_lines_total", "counter", "Lines written to the daily log.", s.log_lines);
  w.One("vorn_log_write_failures_total", "counter", "Log lines that could not be written.", s.log_write_failures);

  const ProcessSample& p = s.process;
  // A negative figure means the platform gave none, and its series is left out entirely.
  if (p.start_time_seconds >= 0) {
    w.One("process_start_time_seconds", "gauge", "Start time of the process since the Unix epoch in seconds.",
          p.start_time_seconds);
  }
  if (p.cpu_seconds >= 0) {
    w.One("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.", p.cpu_seconds);
  }
  if (p.resident_bytes >= 0) {
    w.One("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.", p.resident_bytes);
  }
  if (p.virtual_bytes >= 0) {
    w.One("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.", p.virtual_bytes);
  }
  // Only one of open_fds and open_handles is filled on a given platform, so only one of those
  // series appears.
  if (p.open_fds >= 0) w.One("process_open_fds", "gauge", "Number of open file descriptors.", p.open_fds);
  if (p.max_fds >= 0) w.One("process_max_fds", "gauge", "Maximum number of open file descriptors.", p.max_fds);
  if (p.open_handles >= 0) w.One("process_open_handles", "gauge", "Number of open handles.", p.open_handles);
  if (p.threads >= 0) w.One("process_threads", "gauge", "Number of OS threads in the process.", p.threads);
  return w.Take();
}

}  // namespace vorn::figures
