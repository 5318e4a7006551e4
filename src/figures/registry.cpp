/*
 * Holds the process's live figures and turns them into a Snapshot. Layers update the public figure
 * members directly. Take() reads each one, then under mu_ copies the version and runs every
 * registered Fill, so sources write last and may set or overwrite any field. A Source handle from
 * AddSource keeps its Fill in sources_ until the handle is destroyed or moved over. StatusBetween
 * turns two snapshots into rates and levels.
 */
#include "figures/registry.h"

#include <utility>

namespace vorn::figures {

// The figures must stay small beside the program (the minute history
// included, under 2 MB); the registry itself is a few kilobytes plus at most
// SlowCalls::kKept kept calls.
static_assert(sizeof(Registry) < 64 * 1024);

// The moved-from handle is emptied, so only one of the two erases the entry when it dies.
Registry::Source::Source(Source&& other) noexcept : registry_(other.registry_), it_(other.it_) {
  other.registry_ = nullptr;
}

Registry::Source& Registry::Source::operator=(Source&& other) noexcept {
  if (this != &other) {
    // Drops the Fill this handle held before taking over the other's.
    Reset();
    registry_ = other.registry_;
    it_ = other.it_;
    other.registry_ = nullptr;
  }
  return *this;
}

Registry::Source::~Source() { Reset(); }

void Registry::Source::Reset() {
  if (registry_ == nullptr) return;
  // Taken because Take() walks sources_ under the same lock; erasing one list element leaves the
  // other sources' iterators valid.
  std::lock_guard<std::mutex> lock(registry_->mu_);
  registry_->sources_.erase(it_);
  registry_ = nullptr;
}

Registry& Registry::Global() {
  static Registry* registry = new Registry();  // never destroyed: threads may count until exit
  return *registry;
}

Registry::Source Registry::AddSource(Fill fill) {
  std::lock_guard<std::mutex> lock(mu_);
  sources_.push_back(std::move(fill));
  // The handle keeps an iterator to the new last element, and std::list keeps it valid while other
  // sources come and go.
  return Source(this, std::prev(sources_.end()));
}

void Registry::SetVersion(std::string version) {
  std::lock_guard<std::mutex> lock(mu_);
  version_ = std::move(version);
}

// Figures outside mu_ are read one by one, so a counter can move between two reads; only version_
// and the sources are read under the lock.
Snapshot Registry::Take() const {
  Snapshot s;
  s.taken = std::chrono::system_clock::now();
  for (std::size_t i = 0; i < s.requests_by_class.size(); ++i) s.requests_by_class[i] = http.requests_by_class[i].Value();
  s.received_bytes = http.received_bytes.Value();
  s.sent_bytes = http.sent_bytes.Value();
  s.connections_accepted = http.connections_accepted.Value();
  s.connections_open = http.connections_open.Value();

  s.calls_in_flight = in_flight.Count();
  s.oldest_call_start = in_flight.OldestStart();
  for (std::size_t i = 0; i < functions.size(); ++i) {
    Snapshot::Function& f = s.functions[i];
    f.name = kFunctionNames[i];
    f.latency = functions[i].latency().Values();
    f.errors = functions[i].Errors();
    f.min_seconds = std::chrono::duration<double>(functions[i].Min()).count();
    f.max_seconds = std::chrono::duration<double>(functions[i].Max()).count();
    f.last_error = functions[i].LastError();
  }
  // Calls that ended more than SlowCalls::kRecent before the snapshot's own time are dropped here.
  s.slowest = slow_calls.List(s.taken);

  s.pool_max = pool.max.Value();
  s.pool_in_use = pool.in_use.Value();
  s.pool_busy_refused = pool.busy_refused.Value();
  s.pool_reconnects = pool.reconnects.Value();
  s.pool_cancelled = pool.cancelled.Value();
  s.pool_wait = pool.wait.Values();

  s.getid_group_size = getid.group_size.Values();
  s.getid_commit = getid.commit.Values();
  s.log_lines = log.lines.Value();
  s.log_write_failures = log.write_failures.Value();
  s.process = ReadProcessSample();

  s.loops_answering = health.LoopsAnswering();
  const Health::Probe probe = health.Database();
  s.database_healthy = probe.healthy;
  s.database_reason = probe.reason;

  std::lock_guard<std::mutex> lock(mu_);
  s.version = version_;
  for (const Fill& fill : sources_) fill(s);
  return s;
}

std::uint64_t Snapshot::TotalCalls() const {
  std::uint64_t n = 0;
  for (const Function& f : functions) n += f.Calls();
  return n;
}

std::uint64_t Snapshot::TotalErrors() const {
  std::uint64_t n = 0;
  for (const Function& f : functions) n += f.errors;
  return n;
}

// Counts get one slot more than kLatencyBounds has bounds; each function's counts are added index
// by index, stopping at the shorter of the two.
HistogramValues Snapshot::AllLatency() const {
  HistogramValues all;
  all.bounds = kLatencyBounds;
  all.counts.assign(std::size(kLatencyBounds) + 1, 0);
  for (const Function& f : functions) {
    for (std::size_t i = 0; i < f.latency.counts.size() && i < all.counts.size(); ++i) all.counts[i] += f.latency.counts[i];
    all.sum += f.latency.sum;
  }
  return all;
}

StatusFigures StatusBetween(const Snapshot& before, const Snapshot& after) {
  StatusFigures out;
  const double seconds = std::chrono::duration<double>(after.taken - before.taken).count();
  const std::uint64_t a = after.TotalCalls();
  const std::uint64_t b = before.TotalCalls();
  // Example: 1200 more calls over 60 s give 20 per second; if the clock did not move forward or
  // the total fell, the rate stays 0.
  if (seconds > 0 && a >= b) out.calls_per_second = static_cast<double>(a - b) / seconds;
  // Subtracting the cumulative histograms leaves only calls counted between the two snapshots, so
  // the p99 covers that window.
  out.p99_seconds = after.AllLatency().Minus(before.AllLatency()).Quantile(0.99);
  out.pool_in_use = after.pool_in_use;
  out.pool_max = after.pool_max;
  out.sessions_alive = after.sessions_alive;
  return out;
}

}  // namespace vorn::figures
