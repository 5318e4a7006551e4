#include "status/figures_recorder.h"

#include <utility>

#include "figures/json_writer.h"

namespace vorn::status {

namespace {

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Floor division: a minute holds the seconds from its start on.
std::int64_t MinuteOf(std::int64_t unix_seconds) {
  return unix_seconds >= 0 ? unix_seconds / 60 : -((-unix_seconds + 59) / 60);
}

}  // namespace

FiguresRecorder::FiguresRecorder(SampleSource source, Options options)
    : source_(std::move(source)), options_(options), history_(options.minutes) {}

FiguresRecorder::~FiguresRecorder() { Stop(); }

void FiguresRecorder::Start() {
  if (thread_.joinable()) return;
  Record(source_(), UnixNow());
  thread_ = std::thread([this] { Run(); });
}

void FiguresRecorder::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FiguresRecorder::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!wake_.wait_for(lock, options_.tick, [this] { return stop_; })) {
    lock.unlock();
    // The source reads counters of other layers: never under our lock.
    const FiguresSample sample = source_();
    Record(sample, UnixNow());
    lock.lock();
  }
}

void FiguresRecorder::Record(const FiguresSample& sample, std::int64_t unix_seconds) {
  const std::int64_t minute = MinuteOf(unix_seconds);
  std::lock_guard<std::mutex> lock(mu_);
  if (!has_last_) {
    has_last_ = true;
    last_ = sample;
    minute_start_ = sample;
    minute_ = minute;
    recent_ = Between(sample, sample);
    return;
  }
  recent_ = Between(last_, sample);
  last_ = sample;
  if (minute != minute_) {
    // The minute just ended is closed with what this tick read; a program
    // that slept through minutes (a suspended machine) has no figures for
    // them and leaves no records.
    history_.Add(MinuteRecord{minute_ * 60, Between(minute_start_, sample)});
    minute_start_ = sample;
    minute_ = minute;
  }
}

IntervalFigures FiguresRecorder::Recent() const {
  std::lock_guard<std::mutex> lock(mu_);
  return recent_;
}

MinuteRecord FiguresRecorder::CurrentMinute() const {
  std::lock_guard<std::mutex> lock(mu_);
  return MinuteRecord{minute_ * 60, Between(minute_start_, last_)};
}

std::string FiguresRecorder::HistoryJson(std::size_t minutes) const {
  figures::JsonWriter w;
  WriteHistory(w, minutes);
  return w.Text();
}

void FiguresRecorder::WriteHistory(figures::JsonWriter& w, std::size_t minutes) const {
  std::vector<MinuteRecord> shown = history_.Last(minutes);
  // The open minute replaces the oldest, so the count asked for holds.
  if (!shown.empty() && shown.size() == minutes) shown.erase(shown.begin());
  bool has_last;
  {
    std::lock_guard<std::mutex> lock(mu_);
    has_last = has_last_;
  }
  if (has_last && minutes > 0) shown.push_back(CurrentMinute());
  status::WriteHistory(w, shown, Recent());
}

}  // namespace vorn::status
