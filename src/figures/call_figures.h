#ifndef VORN_FIGURES_CALL_FIGURES_H_
#define VORN_FIGURES_CALL_FIGURES_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "figures/counter.h"
#include "figures/histogram.h"

namespace vorn::figures {

// The fixed label set of the per-function families: the nine remote
// functions, then "other" for every name the server does not know.
inline constexpr std::array<std::string_view, 10> kFunctionNames = {
    "Logon", "Logon2", "select", "multi_select", "runsql", "ExecProc", "UID", "getid", "GETMAXTS", "other"};
inline constexpr std::size_t kOtherFunction = kFunctionNames.size() - 1;

// The label of a called name, matched as the function group matches it
// (ASCII case ignored); kOtherFunction when none matches.
[[nodiscard]] std::size_t FunctionIndex(std::u16string_view name);

// The figures of one remote function. Any thread may record; relaxed
// atomics, except that the text of an error is kept under a lock of its own,
// taken only on the error path.
class FunctionFigures {
 public:
  FunctionFigures() : latency_(kLatencyBounds) {}

  void Record(std::chrono::nanoseconds duration, bool failed);
  // Also counts the error.
  void RecordError(std::chrono::nanoseconds duration, std::string_view message);

  [[nodiscard]] const Histogram& latency() const { return latency_; }
  [[nodiscard]] std::uint64_t Errors() const { return errors_.Value(); }
  // Fastest and slowest call; 0 before the first.
  [[nodiscard]] std::chrono::nanoseconds Min() const;
  [[nodiscard]] std::chrono::nanoseconds Max() const;
  [[nodiscard]] std::string LastError() const;

 private:
  Histogram latency_;
  Counter errors_;
  std::atomic<std::int64_t> min_ns_{INT64_MAX};
  std::atomic<std::int64_t> max_ns_{0};
  mutable std::mutex error_mu_;
  std::string last_error_;  // Guarded by error_mu_
};

// The calls running now and the start of the oldest. A call takes one of a
// fixed number of places with a compare-and-swap and frees it at its end;
// the oldest start is found by a scan when a view asks. Any thread; no lock.
class CallsInFlight {
 public:
  static constexpr std::size_t kPlaces = 512;
  using Clock = std::chrono::system_clock;

  // Returns the place to give to Leave; kPlaces when every place was taken
  // (the call is still counted, but not its start).
  [[nodiscard]] std::size_t Enter();
  void Leave(std::size_t place);

  [[nodiscard]] std::int64_t Count() const { return count_.load(std::memory_order_relaxed); }
  // Start of the oldest call still running; the epoch when none runs.
  [[nodiscard]] Clock::time_point OldestStart() const;

 private:
  std::atomic<std::int64_t> count_{0};
  std::array<std::atomic<std::int64_t>, kPlaces> starts_{};  // system-clock ns; 0 = free
  std::atomic<std::size_t> next_{0};
};

}  // namespace vorn::figures

#endif  // VORN_FIGURES_CALL_FIGURES_H_
