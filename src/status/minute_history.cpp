#include "status/minute_history.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <functional>

namespace vorn::status {

MinuteHistory::MinuteHistory(std::size_t capacity) : records_(std::max<std::size_t>(capacity, 1)) {}

void MinuteHistory::Add(const MinuteRecord& record) {
  std::lock_guard<std::mutex> lock(mu_);
  records_[next_] = record;
  next_ = (next_ + 1) % records_.size();
  filled_ = std::min(filled_ + 1, records_.size());
}

std::vector<MinuteRecord> MinuteHistory::Last(std::size_t count) const {
  std::lock_guard<std::mutex> lock(mu_);
  const std::size_t n = std::min(count, filled_);
  std::vector<MinuteRecord> out;
  out.reserve(n);
  const std::size_t size = records_.size();
  for (std::size_t i = 0; i < n; ++i) out.push_back(records_[(next_ + size - n + i) % size]);
  return out;
}

namespace {

// JSON has no NaN or infinity; a figure that is not finite is null.
std::string Number(double value) {
  if (!std::isfinite(value)) return "null";
  // to_chars: the point never follows the locale (Qt sets the user's).
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
  return std::string(text, end);
}

std::string Number(const std::optional<double>& value) { return value ? Number(*value) : "null"; }

template <typename T>
std::string Integer(T value) {
  return std::to_string(value);
}

std::string Column(const char* name, const std::vector<MinuteRecord>& minutes,
                   const std::function<std::string(const MinuteRecord&)>& cell) {
  std::string out = "\"";
  out.append(name).append("\":[");
  for (std::size_t i = 0; i < minutes.size(); ++i) {
    if (i > 0) out += ',';
    out += cell(minutes[i]);
  }
  out += ']';
  return out;
}

std::string FiguresObject(const IntervalFigures& f) {
  std::string out = "{";
  out.append("\"calls_per_second\":").append(Number(f.calls_per_second));
  out.append(",\"p50_seconds\":").append(Number(f.p50_seconds));
  out.append(",\"p99_seconds\":").append(Number(f.p99_seconds));
  out.append(",\"errors\":").append(Integer(f.errors));
  out.append(",\"pool_in_use\":").append(Integer(f.pool_in_use));
  out.append(",\"pool_max\":").append(Integer(f.pool_max));
  out.append(",\"sessions_alive\":").append(Integer(f.sessions_alive));
  out += '}';
  return out;
}

}  // namespace

std::string HistoryJson(const std::vector<MinuteRecord>& minutes, const IntervalFigures& recent) {
  std::string out = "{\"minute_seconds\":60,\"recent\":";
  out += FiguresObject(recent);
  out += ",\"minutes\":{";
  out += Column("start", minutes, [](const MinuteRecord& m) { return Integer(m.start_unix_seconds); });
  out += ',';
  out += Column("calls_per_second", minutes, [](const MinuteRecord& m) { return Number(m.figures.calls_per_second); });
  out += ',';
  out += Column("p50_seconds", minutes, [](const MinuteRecord& m) { return Number(m.figures.p50_seconds); });
  out += ',';
  out += Column("p99_seconds", minutes, [](const MinuteRecord& m) { return Number(m.figures.p99_seconds); });
  out += ',';
  out += Column("errors", minutes, [](const MinuteRecord& m) { return Integer(m.figures.errors); });
  out += ',';
  out += Column("pool_in_use", minutes, [](const MinuteRecord& m) { return Integer(m.figures.pool_in_use); });
  out += ',';
  out += Column("pool_max", minutes, [](const MinuteRecord& m) { return Integer(m.figures.pool_max); });
  out += ',';
  out += Column("sessions_alive", minutes, [](const MinuteRecord& m) { return Integer(m.figures.sessions_alive); });
  out += "}}";
  return out;
}

}  // namespace vorn::status
