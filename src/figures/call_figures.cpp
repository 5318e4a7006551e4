/*
 * Per-function call figures and a count of calls in flight. FunctionIndex maps a called name to
 * its label slot. FunctionFigures keeps a latency histogram, an error count and min and max times
 * through lock-free updates, with a mutex only for the last error text. CallsInFlight claims one
 * of 512 start slots by compare-and-swap in Enter and frees it in Leave; OldestStart scans the
 * slots.
 */
#include "figures/call_figures.h"

#include <algorithm>

namespace vorn::figures {

namespace {

// Only a to z are folded, so the match ignores ASCII case alone.
char AsciiUpper(char16_t c) { return static_cast<char>(c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c); }

// On failure, compare_exchange_weak reloads cur, so the loop retries until v is no longer smaller
// or the store succeeds. StoreMax mirrors it.
void StoreMin(std::atomic<std::int64_t>& slot, std::int64_t v) {
  std::int64_t cur = slot.load(std::memory_order_relaxed);
  while (v < cur && !slot.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

void StoreMax(std::atomic<std::int64_t>& slot, std::int64_t v) {
  std::int64_t cur = slot.load(std::memory_order_relaxed);
  while (v > cur && !slot.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

}  // namespace

// Names of a different length are skipped before any character is compared. For example, "LOGON2"
// fails on "Logon" by size and matches "Logon2" at index 1.
std::size_t FunctionIndex(std::u16string_view name) {
  for (std::size_t i = 0; i < kOtherFunction; ++i) {
    const std::string_view known = kFunctionNames[i];
    if (known.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < known.size() && same; ++k) {
      same = AsciiUpper(name[k]) == AsciiUpper(static_cast<char16_t>(known[k]));
    }
    if (same) return i;
  }
  return kOtherFunction;
}

void FunctionFigures::Record(std::chrono::nanoseconds duration, bool failed) {
  if constexpr (!kEnabled) return;
  latency_.ObserveDuration(duration);
  if (failed) errors_.Add();
  // min_ns_ starts at INT64_MAX and max_ns_ at 0, so the first call sets both.
  StoreMin(min_ns_, duration.count());
  StoreMax(max_ns_, duration.count());
}

void FunctionFigures::RecordError(std::chrono::nanoseconds duration, std::string_view message) {
  if constexpr (!kEnabled) return;
  // The error is counted through Record; the lock guards only the text.
  Record(duration, true);
  std::lock_guard<std::mutex> lock(error_mu_);
  last_error_.assign(message);
}

std::chrono::nanoseconds FunctionFigures::Min() const {
  const std::int64_t v = min_ns_.load(std::memory_order_relaxed);
  // INT64_MAX means no call has been recorded yet, so 0 is reported.
  return std::chrono::nanoseconds(v == INT64_MAX ? 0 : v);
}

std::chrono::nanoseconds FunctionFigures::Max() const {
  return std::chrono::nanoseconds(max_ns_.load(std::memory_order_relaxed));
}

std::string FunctionFigures::LastError() const {
  std::lock_guard<std::mutex> lock(error_mu_);
  return last_error_;
}

std::size_t CallsInFlight::Enter() {
  // With figures off, kPlaces comes back, and Leave treats it as no place.
  if constexpr (!kEnabled) return kPlaces;
  count_.fetch_add(1, std::memory_order_relaxed);
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  // Places are tried from a moving start, so that concurrent calls seldom
  // meet on the same one.
  const std::size_t first = next_.fetch_add(1, std::memory_order_relaxed);
  // The search wraps around the slots: with first = 515, the places tried are 3, 4, up to 511,
  // then 0, 1 and 2.
  for (std::size_t k = 0; k < kPlaces; ++k) {
    const std::size_t place = (first + k) % kPlaces;
    std::int64_t expected = 0;
    if (starts_[place].compare_exchange_strong(expected, now, std::memory_order_relaxed)) return place;
  }
  return kPlaces;
}

void CallsInFlight::Leave(std::size_t place) {
  if constexpr (!kEnabled) return;
  // kPlaces marks a call that held no place, so no slot is cleared for it.
  if (place < kPlaces) starts_[place].store(0, std::memory_order_relaxed);
  count_.fetch_sub(1, std::memory_order_relaxed);
}

CallsInFlight::Clock::time_point CallsInFlight::OldestStart() const {
  // Zero marks a free place. When none is in use, oldest stays 0, which yields the clock's epoch.
  std::int64_t oldest = 0;
  for (const auto& start : starts_) {
    const std::int64_t v = start.load(std::memory_order_relaxed);
    if (v != 0 && (oldest == 0 || v < oldest)) oldest = v;
  }
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(oldest)));
}

}  // namespace vorn::figures
