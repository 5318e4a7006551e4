/*
 * Keeps a fixed ring of minute records under a mutex and writes them, together with a recent
 * interval, as column-oriented JSON. Add writes at `next_`, advances it modulo the capacity and
 * counts `filled_` up to the capacity. Last reads the newest records, which end just before
 * `next_`. WriteHistory emits one array per figure through Column, every array in the same order
 * of minutes.
 */
#include "status/minute_history.h"

#include "figures/json_writer.h"

#include <algorithm>
#include <functional>

namespace vorn::status {

// A capacity of 0 is raised to 1, so the modulo in Add never divides by zero.
MinuteHistory::MinuteHistory(std::size_t capacity) : records_(std::max<std::size_t>(capacity, 1)) {}

void MinuteHistory::Add(const MinuteRecord& record) {
  std::lock_guard<std::mutex> lock(mu_);
  records_[next_] = record;
  // With capacity 3, after four adds `next_` is 1 and the oldest record sits at index 1.
  next_ = (next_ + 1) % records_.size();
  // Saturates at the capacity once the ring has wrapped.
  filled_ = std::min(filled_ + 1, records_.size());
}

std::vector<MinuteRecord> MinuteHistory::Last(std::size_t count) const {
  std::lock_guard<std::mutex> lock(mu_);
  const std::size_t n = std::min(count, filled_);
  std::vector<MinuteRecord> out;
  out.reserve(n);
  const std::size_t size = records_.size();
  // Starts n places before `next_`; adding `size` first keeps the unsigned index from going below
  // zero. Size 3, `next_` 1, n 2 reads indices 2 then 0, oldest first.
  for (std::size_t i = 0; i < n; ++i) out.push_back(records_[(next_ + size - n + i) % size]);
  return out;
}

namespace {

// Writing null for a missing latency keeps each latency column as long as the others.
void WriteLatency(figures::JsonWriter& w, const std::optional<double>& seconds) {
  if (seconds) {
    w.Number(*seconds);
  } else {
    w.Null();
  }
}

void WriteFigures(figures::JsonWriter& w, const IntervalFigures& f) {
  w.BeginObject();
  w.Key("calls_per_second").Number(f.calls_per_second);
  w.Key("p50_seconds");
  WriteLatency(w, f.p50_seconds);
  w.Key("p99_seconds");
  WriteLatency(w, f.p99_seconds);
  w.Key("errors").Unsigned(f.errors);
  w.Key("pool_in_use").Integer(f.pool_in_use);
  w.Key("pool_max").Integer(f.pool_max);
  w.Key("sessions_alive").Integer(f.sessions_alive);
  w.EndObject();
}

// Calls `cell` once per minute, so index i of every column refers to the same minute.
void Column(figures::JsonWriter& w, std::string_view name, const std::vector<MinuteRecord>& minutes,
            const std::function<void(const MinuteRecord&)>& cell) {
  w.Key(name).BeginArray();
  for (const MinuteRecord& m : minutes) cell(m);
  w.EndArray();
}

}  // namespace

void WriteHistory(figures::JsonWriter& w, const std::vector<MinuteRecord>& minutes, const IntervalFigures& recent) {
  w.BeginObject();
  // A fixed 60; the records themselves are not checked against it.
  w.Key("minute_seconds").Integer(60);
  w.Key("recent");
  WriteFigures(w, recent);
  w.Key("minutes").BeginObject();
  Column(w, "start", minutes, [&](const MinuteRecord& m) { w.Integer(m.start_unix_seconds); });
  Column(w, "calls_per_second", minutes, [&](const MinuteRecord& m) { w.Number(m.figures.calls_per_second); });
  Column(w, "p50_seconds", minutes, [&](const MinuteRecord& m) { WriteLatency(w, m.figures.p50_seconds); });
  Column(w, "p99_seconds", minutes, [&](const MinuteRecord& m) { WriteLatency(w, m.figures.p99_seconds); });
  Column(w, "errors", minutes, [&](const MinuteRecord& m) { w.Unsigned(m.figures.errors); });
  Column(w, "pool_in_use", minutes, [&](const MinuteRecord& m) { w.Integer(m.figures.pool_in_use); });
  Column(w, "pool_max", minutes, [&](const MinuteRecord& m) { w.Integer(m.figures.pool_max); });
  Column(w, "sessions_alive", minutes, [&](const MinuteRecord& m) { w.Integer(m.figures.sessions_alive); });
  w.EndObject();
  w.EndObject();
}

// Uses a fresh writer per call and returns its accumulated text.
std::string HistoryJson(const std::vector<MinuteRecord>& minutes, const IntervalFigures& recent) {
  figures::JsonWriter w;
  WriteHistory(w, minutes, recent);
  return w.Text();
}

}  // namespace vorn::status
