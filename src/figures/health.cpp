/*
 * Tracks whether the server answers. Each watched event loop owns one slot of beats_, which holds
 * its last beat as steady-clock nanoseconds, with 0 meaning free. AddLoop claims a slot, Beat
 * refreshes it, RemoveLoop frees it, and LoopsAnswering scans all slots. The database probe's
 * verdict is kept under a mutex, and Database ages it against kProbeFresh.
 */
#include "figures/health.h"

#include <utility>

namespace vorn::figures {

namespace {

std::int64_t Ns(Health::Clock::time_point t) {
  // Never 0, which marks a free place.
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return ns == 0 ? 1 : ns;
}

}  // namespace

std::size_t Health::AddLoop() {
  const std::int64_t now = Ns(Clock::now());
  for (std::size_t i = 0; i < kMaxLoops; ++i) {
    std::int64_t expected = 0;
    // The compare-exchange claims a slot only while it still holds 0, so two loops added at once
    // never get the same slot.
    if (beats_[i].compare_exchange_strong(expected, now)) return i;
  }
  // The caller gets kMaxLoops when every slot is taken; Beat and RemoveLoop ignore that index, so
  // such a loop is simply not watched.
  return kMaxLoops;
}

void Health::Beat(std::size_t loop) {
  if (loop < kMaxLoops) beats_[loop].store(Ns(Clock::now()), std::memory_order_relaxed);
}

void Health::RemoveLoop(std::size_t loop) {
  if (loop < kMaxLoops) beats_[loop].store(0);
}

bool Health::LoopsAnswering(Clock::time_point now) const {
  // Any beat older than now minus kLoopSilence (5 s) counts as silence.
  const std::int64_t oldest_allowed = Ns(now - kLoopSilence);
  bool any = false;
  for (const auto& beat : beats_) {
    const std::int64_t v = beat.load(std::memory_order_relaxed);
    if (v == 0) continue;
    any = true;
    // A single silent loop makes the whole answer false.
    if (v < oldest_allowed) return false;
  }
  return any;
}

void Health::DatabaseTouched() { db_touch_ns_.store(Ns(Clock::now()), std::memory_order_relaxed); }

Health::Clock::time_point Health::LastDatabaseTouch() const {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(db_touch_ns_.load(std::memory_order_relaxed))));
}

void Health::SetProbe(bool healthy, std::string reason, Clock::time_point at) {
  std::lock_guard<std::mutex> lock(probe_mu_);
  probe_.healthy = healthy;
  // A healthy verdict never carries a reason, whatever was passed.
  probe_.reason = healthy ? std::string() : std::move(reason);
  probe_.at = at;
}

Health::Probe Health::LastProbe() const {
  std::lock_guard<std::mutex> lock(probe_mu_);
  return probe_;
}

Health::Probe Health::Database(Clock::time_point now) const {
  Probe p = LastProbe();
  // Only a healthy verdict goes stale; an unhealthy one keeps its own reason at any age.
  if (p.healthy && now - p.at > kProbeFresh) {
    p.healthy = false;
    p.reason = "kiểm tra cơ sở dữ liệu đã quá cũ";
  }
  return p;
}

}  // namespace vorn::figures
