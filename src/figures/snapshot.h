#ifndef VORN_FIGURES_SNAPSHOT_H_
#define VORN_FIGURES_SNAPSHOT_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "figures/call_figures.h"
#include "figures/histogram.h"
#include "figures/process_sample.h"
#include "figures/slow_calls.h"

namespace vorn::figures {

// One idle or busy session as the views show it: never its full ID.
struct SessionView {
  std::string id_prefix;  // the first 8 characters of its ID
  std::string client;     // the address that opened it
  double idle_seconds = 0;  // since its last request ended; 0 while in use
  bool in_use = false;
};

// Every figure at one moment, the one thing the views (/metrics, /stat, the
// status page and line, the service manager) read. A plain value: copy it,
// keep it, compare two of them.
struct Snapshot {
  std::chrono::system_clock::time_point taken;
  std::string version;

  // HTTP on the client port.
  std::array<std::uint64_t, 5> requests_by_class{};  // 1xx .. 5xx
  std::uint64_t received_bytes = 0;
  std::uint64_t sent_bytes = 0;
  std::uint64_t connections_accepted = 0;
  std::int64_t connections_open = 0;

  // Remote calls.
  std::int64_t calls_in_flight = 0;
  std::chrono::system_clock::time_point oldest_call_start{};  // the epoch when none runs
  struct Function {
    std::string_view name;
    HistogramValues latency;  // its count is the number of calls
    std::uint64_t errors = 0;
    double min_seconds = 0;
    double max_seconds = 0;
    std::string last_error;
    [[nodiscard]] std::uint64_t Calls() const { return latency.Count(); }
  };
  std::array<Function, kFunctionNames.size()> functions;
  std::vector<SlowCall> slowest;  // slowest first

  // Pool.
  std::int64_t pool_max = 0;
  std::int64_t pool_in_use = 0;
  std::uint64_t pool_busy_refused = 0;
  std::uint64_t pool_reconnects = 0;
  std::uint64_t pool_cancelled = 0;
  HistogramValues pool_wait;

  // Sessions (filled by the server's source).
  std::int64_t sessions_alive = 0;
  std::uint64_t sessions_created = 0;
  std::uint64_t sessions_ended_logout = 0;
  std::uint64_t sessions_ended_expiry = 0;
  std::uint64_t sessions_ended_other = 0;
  std::vector<SessionView> sessions;

  // getid: one observation of group_size per commit group.
  HistogramValues getid_group_size;
  HistogramValues getid_commit;

  // Compression of replies (filled by the server's source).
  std::uint64_t deflate_input_bytes = 0;
  std::uint64_t deflate_output_bytes = 0;
  std::uint64_t replies_stored = 0;

  // The daily log.
  std::uint64_t log_lines = 0;
  std::uint64_t log_write_failures = 0;

  ProcessSample process;

  // Health.
  bool loops_answering = false;
  bool database_healthy = false;
  std::string database_reason;  // why not healthy

  // Every function's calls.
  [[nodiscard]] std::uint64_t TotalCalls() const;
  [[nodiscard]] std::uint64_t TotalErrors() const;
  // Every function's latencies in one histogram.
  [[nodiscard]] HistogramValues AllLatency() const;
};

// The one-line status (window, console, service manager): figures over the
// time between two snapshots, and levels now.
struct StatusFigures {
  double calls_per_second = 0;
  double p99_seconds = 0;  // of the calls between the two; 0 when none
  std::int64_t pool_in_use = 0;
  std::int64_t pool_max = 0;
  std::int64_t sessions_alive = 0;
};
[[nodiscard]] StatusFigures StatusBetween(const Snapshot& before, const Snapshot& after);

}  // namespace vorn::figures

#endif  // VORN_FIGURES_SNAPSHOT_H_
