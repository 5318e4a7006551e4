/*
 * Keeps the slowest calls of the last hour. Offer first checks two atomics through Admits without
 * a lock, and only then locks, ages and inserts. AgeLocked recomputes both atomics after every
 * change to kept_, and List returns a sorted copy.
 */
#include "figures/slow_calls.h"

#include <algorithm>

#include "figures/build.h"

namespace vorn::figures {

namespace {

std::int64_t Ns(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

bool SlowCalls::Admits(std::chrono::nanoseconds duration, std::chrono::system_clock::time_point when) const {
  // With kEnabled false at build time nothing is ever kept.
  if constexpr (!kEnabled) return false;
  // A call also gets in once the oldest kept call has left the hour, since room may have opened.
  return duration.count() > bar_ns_.load(std::memory_order_relaxed) ||
         Ns(when) >= age_out_ns_.load(std::memory_order_relaxed);
}

void SlowCalls::Offer(std::size_t function, std::chrono::nanoseconds duration, std::string_view session_id,
                      std::string_view client, std::chrono::system_clock::time_point when) {
  if constexpr (!kEnabled) return;
  if (!Admits(duration, when)) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Ageing before the full check keeps an expired call from blocking a newer one.
  AgeLocked(when);
  if (kept_.size() >= kKept) {
    auto fastest = std::min_element(kept_.begin(), kept_.end(),
                                    [](const SlowCall& a, const SlowCall& b) { return a.duration < b.duration; });
    // A tie with the fastest kept call keeps the old one.
    if (duration <= fastest->duration) return;
    kept_.erase(fastest);
  }
  kept_.push_back(SlowCall{function, duration, std::string(session_id.substr(0, 8)), std::string(client), when});
  AgeLocked(when);
}

void SlowCalls::AgeLocked(std::chrono::system_clock::time_point now) const {
  std::erase_if(kept_, [&](const SlowCall& c) { return now - c.when > kRecent; });
  std::int64_t bar = 0;
  std::int64_t age_out = INT64_MAX;
  // Example: 20 kept with the fastest at 250 ms sets the bar to 250000000 ns; with fewer kept it
  // stays 0, so any call longer than 0 ns passes.
  if (kept_.size() >= kKept) {
    bar = INT64_MAX;
    for (const SlowCall& c : kept_) bar = std::min<std::int64_t>(bar, c.duration.count());
  }
  for (const SlowCall& c : kept_) age_out = std::min(age_out, Ns(c.when + kRecent));
  bar_ns_.store(bar, std::memory_order_relaxed);
  age_out_ns_.store(age_out, std::memory_order_relaxed);
}

std::vector<SlowCall> SlowCalls::List(std::chrono::system_clock::time_point now) const {
  std::vector<SlowCall> out;
  {
    std::lock_guard<std::mutex> lock(mu_);
    AgeLocked(now);
    out = kept_;
  }
  std::sort(out.begin(), out.end(), [](const SlowCall& a, const SlowCall& b) { return a.duration > b.duration; });
  return out;
}

}  // namespace vorn::figures
