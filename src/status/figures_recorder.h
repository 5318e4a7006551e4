#ifndef VORN_STATUS_FIGURES_RECORDER_H_
#define VORN_STATUS_FIGURES_RECORDER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "status/figures_sample.h"
#include "status/interval_figures.h"
#include "status/minute_history.h"

namespace vorn::status {

// Reads the live figures every few seconds on a thread of its own and keeps
// what the views show: the figures of the last tick (the status line) and
// one record per wall-clock minute (the page's plots). Thread-safe.
class FiguresRecorder {
 public:
  struct Options {
    std::chrono::milliseconds tick{5000};
    std::size_t minutes = MinuteHistory::kDayOfMinutes;
  };

  FiguresRecorder(SampleSource source, Options options);
  explicit FiguresRecorder(SampleSource source) : FiguresRecorder(std::move(source), Options{}) {}
  ~FiguresRecorder();  // stops the thread
  FiguresRecorder(const FiguresRecorder&) = delete;
  FiguresRecorder& operator=(const FiguresRecorder&) = delete;

  // Takes the first sample now and starts ticking; again: nothing. Start and
  // Stop from one thread.
  void Start();
  void Stop();

  // One tick by hand: `sample` read at `unix_seconds` (wall clock). A new
  // minute closes the one before it into the history.
  void Record(const FiguresSample& sample, std::int64_t unix_seconds);

  // The figures between the last two ticks.
  [[nodiscard]] IntervalFigures Recent() const;
  [[nodiscard]] const MinuteHistory& History() const { return history_; }
  // The minute being filled, from its start to the last tick.
  [[nodiscard]] MinuteRecord CurrentMinute() const;
  // /stat's "history" member: the last `minutes` closed minutes, then the
  // one being filled, and the recent figures.
  void WriteHistory(figures::JsonWriter& w, std::size_t minutes) const;
  [[nodiscard]] std::string HistoryJson(std::size_t minutes) const;

 private:
  void Run();

  const SampleSource source_;
  const Options options_;
  MinuteHistory history_;

  mutable std::mutex mu_;
  bool has_last_ = false;            // Guarded by mu_
  FiguresSample last_;               // Guarded by mu_
  FiguresSample minute_start_;       // Guarded by mu_
  std::int64_t minute_ = 0;          // Guarded by mu_: the minute being filled, Unix seconds / 60
  IntervalFigures recent_;           // Guarded by mu_
  bool stop_ = false;                // Guarded by mu_
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace vorn::status

#endif  // VORN_STATUS_FIGURES_RECORDER_H_
