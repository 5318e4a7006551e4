#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/text/decimal_scan.h"
#include "protocol/text/digit_pairs.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"

namespace vorn {

using text_internal::kDigitPairs;

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Day 0 (1899-12-30) counted from 1970-01-01.
constexpr std::int64_t kEpochOffset = -25569;
// Beyond this many days the millisecond count would no longer fit.
constexpr double kMaxDays = 1e10;

constexpr const char16_t* kDateEncodeError = u"Invalid argument to date encode.";
constexpr const char16_t* kTimeEncodeError = u"Invalid argument to time encode.";

bool IsLeapYear(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int DaysInMonth(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeapYear(y)) ? 29 : kDays[m - 1];
}

// Proleptic Gregorian calendar <-> days since 1970-01-01, valid for any
// int64 day count we let through.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t* y, int* m, int* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// The same split in 32-bit arithmetic, after Neri and Schneider: every
// division is by a constant the compiler turns into a multiplication. Called
// for every date cell of large datasets; valid for the days from about
// 32,800 BC to 2.7 million years after 1970, the rest take the split above.
constexpr std::int64_t kCivil32Min = -12699422;
constexpr std::int64_t kCivil32Max = 1000000000;

void CivilFromDays32(std::int64_t z, std::int64_t* y, int* m, int* d) {
  constexpr std::uint32_t kEras = 82;  // shifts every day into unsigned range
  constexpr std::uint32_t kShift = 719468 + 146097 * kEras;
  const std::uint32_t n = static_cast<std::uint32_t>(z + kShift);
  const std::uint32_t n1 = 4 * n + 3;
  const std::uint32_t century = n1 / 146097;
  const std::uint32_t n2 = n1 % 146097 / 4 * 4 + 3;
  const std::uint64_t p2 = std::uint64_t{2939745} * n2;
  const std::uint32_t year_of_century = static_cast<std::uint32_t>(p2 >> 32);
  const std::uint32_t day_of_year = static_cast<std::uint32_t>(p2) / 2939745 / 4;  // from March 1
  const std::uint32_t n3 = 2141 * day_of_year + 197913;
  const bool jan_or_feb = day_of_year >= 306;
  const std::uint32_t month = n3 >> 16;
  *d = static_cast<int>((n3 & 0xFFFF) / 2141 + 1);
  *m = static_cast<int>(jan_or_feb ? month - 12 : month);
  *y = static_cast<std::int64_t>(100 * century + year_of_century) - 400 * kEras + jan_or_feb;
}

double EncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    throw EConvertError(std::u16string(kDateEncodeError));
  }
  return static_cast<double>(DaysFromCivil(year, month, day) - kEpochOffset);
}

double EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
      millisecond < 0 || millisecond >= 1000) {
    throw EConvertError(std::u16string(kTimeEncodeError));
  }
  const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return static_cast<double>(ms) / kMsPerDay;
}

double Combine(double date, double time) { return date < 0 ? date - time : date + time; }

// The parts of a date-time, written for every date cell of large datasets,
// without a branch per digit count. `value` < 100; one byte past the end may
// be written.
char* PutSmall(char* p, std::uint32_t value) {
  std::memcpy(p, kDigitPairs + value * 2 + (value < 10), 2);
  return p + 1 + (value >= 10);
}
char* PutSmall(char* p, int value) { return PutSmall(p, static_cast<std::uint32_t>(value)); }

// Two digits of `value` < 100, with a leading zero.
char* PutTwo(char* p, std::uint32_t value) {
  std::memcpy(p, kDigitPairs + value * 2, 2);
  return p + 2;
}

// Writes `value` in decimal, no padding, at `p`; returns the end.
char* PutNumber(char* p, std::int64_t value) {
  if (value < 0) {
    *p++ = '-';
    value = -value;
  }
  if (value < 10) {
    *p++ = static_cast<char>('0' + value);
    return p;
  }
  if (value < 100) {
    *p++ = static_cast<char>('0' + value / 10);
    *p++ = static_cast<char>('0' + value % 10);
    return p;
  }
  char tmp[24];
  char* t = tmp + sizeof tmp;
  do {
    *--t = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (t < tmp + sizeof tmp) *p++ = *t++;
  return p;
}

// Consumes the text from the left, part by part, with the fixed widths and
// separators of the date-time reading rules.
template <class C>
class PartReader {
 public:
  explicit PartReader(std::basic_string_view<C> text) : rest_(text) {}

  // The characters up to `sep` (which is consumed too), or the first `max`
  // characters when `sep` lies further away than that.
  int Part(C sep, std::size_t max) {
    if (rest_.empty()) return 0;
    const std::size_t found = rest_.find(sep);
    const std::size_t p = found == std::basic_string_view<C>::npos ? rest_.size() + 1 : found + 1;
    std::basic_string_view<C> part;
    if (p > max + 1) {
      part = rest_.substr(0, max);
      rest_.remove_prefix(max);
    } else {
      part = rest_.substr(0, p - 1);
      rest_.remove_prefix(p > rest_.size() ? rest_.size() : p);
    }
    const int value = Convert(part);
    rest_ = text_internal::TrimBlanks(rest_);
    return value;
  }

  int Last(std::size_t max) {
    std::basic_string_view<C> part = rest_.substr(0, max);
    rest_ = {};
    return part.empty() ? 0 : Convert(part);
  }

 private:
  static int Convert(std::basic_string_view<C> part) {
    std::int64_t value;
    if (!text_internal::ScanInt64(part, &value) || value < INT32_MIN || value > INT32_MAX) {
      throw EConvertError(std::u16string(u"Invalid DateTime format."));
    }
    return static_cast<int>(value);
  }

  std::basic_string_view<C> rest_;
};

// The writer's own forms, "Y-M-D", "Y-M-D H:N:S.Z" and "H:N:S.Z" with no
// padding, read straight from their digits: every piece is shorter than its
// part's width, so the part rules below cut exactly these pieces. Returns
// false for any other text and for a date or time the calendar or the
// clock refuses; the general reading then decides, and gives the messages.
template <class C>
bool ReadWrittenDateTime(std::basic_string_view<C> s, double* result) {
  std::size_t i = 0;
  // At least one and at most `max` digits, and no digit after them.
  auto number = [&](std::size_t max, int* out) {
    const std::size_t start = i;
    int value = 0;
    while (i < s.size() && i - start < max && text_internal::IsDigit(s[i])) {
      value = value * 10 + static_cast<int>(s[i++] - C('0'));
    }
    *out = value;
    return i > start && (i == s.size() || !text_internal::IsDigit(s[i]));
  };
  auto mark = [&](C c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
  };
  auto time = [&](double* out) {
    int hour, minute, second, millisecond;
    if (!number(2, &hour) || !mark(C(':')) || !number(2, &minute) || !mark(C(':')) ||
        !number(2, &second) || !mark(C('.')) || !number(3, &millisecond) || i != s.size() ||
        hour >= 24 || minute >= 60 || second >= 60) {
      return false;
    }
    *out = EncodeTime(hour, minute, second, millisecond);
    return true;
  };
  int first;
  if (!number(4, &first)) return false;
  if (!mark(C('-'))) {
    // No date: the first number was the hour.
    i = 0;
    return time(result);
  }
  int month, day;
  if (!number(2, &month) || !mark(C('-')) || !number(2, &day)) return false;
  double date = 0;
  if (first != 0 || month != 0 || day != 0) {
    if (month == 0) month = 1;
    if (day == 0) day = 1;
    if (first < 1 || month > 12 || day > DaysInMonth(first, month)) return false;
    date = EncodeDate(first, month, day);
  }
  if (i == s.size()) {
    *result = date;
    return true;
  }
  double time_of_day = 0;
  if (!mark(C(' ')) || !time(&time_of_day)) return false;
  *result = Combine(date, time_of_day);
  return true;
}

template <class C>
double ReadDateTime(std::basic_string_view<C> text) {
  double written = 0;
  if (ReadWrittenDateTime(text, &written)) return written;
  // Blanks around the whole text would otherwise shift the fixed-width parts.
  text = text_internal::TrimBlanks(text);
  if (text.empty()) return 0;
  bool has_dash = false, has_slash = false, has_t = false, has_colon = false, has_plus = false;
  for (C c : text) {
    has_dash |= c == C('-');
    has_slash |= c == C('/');
    has_t |= c == C('T');
    has_colon |= c == C(':');
    has_plus |= c == C('+');
  }
  try {
    PartReader<C> reader(text);
    C sep = 0;
    if (has_dash) {
      sep = C('-');
    } else if (has_slash) {
      sep = C('/');
    } else if (has_t || !has_colon) {
      sep = C('-');
    }
    int year = 0, month = 0, day = 0;
    if (sep != 0) {
      year = reader.Part(sep, 4);
      month = reader.Part(sep, 2);
      day = has_t ? reader.Part(C('T'), 2) : reader.Part(C(' '), 2);
    }
    double date = 0;
    if (year != 0 || month != 0 || day != 0) {
      date = EncodeDate(year, month == 0 ? 1 : month, day == 0 ? 1 : day);
    }
    double time = 0;
    if (has_colon) {
      const int hour = reader.Part(C(':'), 2);
      const int minute = reader.Part(C(':'), 2);
      const int second = reader.Part(C('.'), 2);
      int millisecond;
      if (has_plus) {
        millisecond = reader.Part(C('+'), 3);
      } else if (has_dash) {
        millisecond = reader.Part(C('-'), 3);
      } else {
        millisecond = reader.Last(3);
      }
      time = EncodeTime(hour, minute, second, millisecond);
    }
    return Combine(date, time);
  } catch (const EConvertError& e) {
    throw EConvertError(e.message() + u"\r\nInvalid date format.");
  }
}

}  // namespace

double EncodeDateTime(const DateTimeParts& parts) {
  const double date = EncodeDate(parts.year, parts.month, parts.day);
  return Combine(date, EncodeTime(parts.hour, parts.minute, parts.second, parts.millisecond));
}

DateTimeParts DecodeDateTime(double days) {
  if (!std::isfinite(days) || std::fabs(days) > kMaxDays) {
    throw EConvertError(std::u16string(u"Invalid date-time value."));
  }
  // Rounded to the millisecond first, so that no millisecond of 1000 is ever
  // written. The rounding never carries a time of day into the next day:
  // databases keep a tenth of a millisecond, and a day's last moment
  // (23:59:59.9999, and 9999-12-31 23:59:59.9999 for "valid forever") must
  // stay in its day rather than read as the next midnight. A negative value
  // is a date before day 0 whose time of day counts forward from its
  // midnight, so the day and its time are taken from the magnitude.
  const double magnitude = std::fabs(days);
  const auto whole_days = static_cast<std::int64_t>(magnitude);
  std::int64_t rounded = static_cast<std::int64_t>(magnitude * static_cast<double>(kMsPerDay) + 0.5);
  const std::int64_t last_of_day = (whole_days + 1) * kMsPerDay - 1;
  if (rounded > last_of_day) rounded = last_of_day;
  const std::int64_t total = days >= 0 ? rounded : -rounded;
  std::int64_t date;
  std::uint32_t ms;  // of the day
  if (total >= 0) {  // unsigned division is the cheaper one
    date = static_cast<std::int64_t>(static_cast<std::uint64_t>(total) / kMsPerDay);
    ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(total) % kMsPerDay);
  } else {
    date = total / kMsPerDay;
    ms = static_cast<std::uint32_t>(-(total % kMsPerDay));
  }
  DateTimeParts parts;
  std::int64_t year;
  const std::int64_t z = date + kEpochOffset;
  if (z >= kCivil32Min && z <= kCivil32Max) {
    CivilFromDays32(z, &year, &parts.month, &parts.day);
  } else {
    CivilFromDays(z, &year, &parts.month, &parts.day);
  }
  parts.year = static_cast<int>(year);
  const std::uint32_t seconds = ms / 1000;
  parts.millisecond = static_cast<int>(ms - seconds * 1000);
  parts.second = static_cast<int>(seconds % 60);
  parts.minute = static_cast<int>(seconds / 60 % 60);
  parts.hour = static_cast<int>(seconds / 3600);
  return parts;
}

char* WriteDateTimeText(char* p, double days) {
  if (days == 0) return p;
  const DateTimeParts parts = DecodeDateTime(days);
  const double whole = std::trunc(days);
  const bool write_date = whole != 0 || days == whole;
  const bool write_time = days != whole;
  if (write_date) {
    if (parts.year >= 1000 && parts.year <= 9999) {
      const auto year = static_cast<std::uint32_t>(parts.year);
      std::memcpy(p, kDigitPairs + year / 100 * 2, 2);
      std::memcpy(p + 2, kDigitPairs + year % 100 * 2, 2);
      p += 4;
    } else {
      p = PutNumber(p, parts.year);
    }
    *p++ = '-';
    p = PutSmall(p, parts.month);
    *p++ = '-';
    p = PutSmall(p, parts.day);
  }
  if (write_time) {
    if (write_date) *p++ = ' ';
    p = PutSmall(p, parts.hour);
    *p++ = ':';
    p = PutSmall(p, parts.minute);
    *p++ = ':';
    p = PutSmall(p, parts.second);
    *p++ = '.';
    const auto ms = static_cast<std::uint32_t>(parts.millisecond);
    if (ms >= 100) *p++ = static_cast<char>('0' + ms / 100);
    p = ms >= 100 ? PutTwo(p, ms % 100) : PutSmall(p, ms);
  }
  return p;
}

void AppendDateTimeText(std::string& out, double days) {
  char buf[kMaxNumberTextBytes];
  out.append(buf, WriteDateTimeText(buf, days));
}

std::u16string DateTimeToText(double days) {
  std::string bytes;
  AppendDateTimeText(bytes, days);
  return std::u16string(bytes.begin(), bytes.end());
}

double TextToDateTime(std::u16string_view text) { return ReadDateTime(text); }
double BytesToDateTime(std::string_view bytes) { return ReadDateTime(bytes); }

}  // namespace vorn
