/*
 * Converts between Firebird's day count and 1/10000 s ticks and the value model's fractional days
 * since 1899-12-30, in both directions, and refuses values Firebird cannot hold.
 */
#include "db/db_datetime.h"

#include <cmath>

#include "protocol/text/rpc_errors.h"

namespace vorn::db {
namespace {

constexpr std::int32_t kDaysFrom1858To1899 = 15018;  // 1858-11-17 .. 1899-12-30
constexpr double kTicksPerDay = 864000000.0;           // 1/10000 s
constexpr std::int64_t kTicksPerDayInt = 864000000;
// Firebird's range: 0001-01-01 .. 9999-12-31 as days from 1858-11-17.
constexpr std::int64_t kMinIscDate = -678575;
constexpr std::int64_t kMaxIscDate = 2973483;

}  // namespace

double FbDateToDays(std::int32_t isc_date) {
  return static_cast<double>(isc_date - kDaysFrom1858To1899);
}

double FbTimeToDays(std::uint32_t isc_time) { return isc_time / kTicksPerDay; }

double FbTimestampToDays(FbTimestamp ts) {
  double day = FbDateToDays(ts.date);
  double frac = FbTimeToDays(ts.time);
  // Before the origin the fraction is subtracted so that it still adds time: day -1 with a
  // quarter-day time gives -1.25.
  return day < 0 ? day - frac : day + frac;
}

FbTimestamp DaysToFbTimestamp(double days) {
  if (!std::isfinite(days) || std::fabs(days) > 4.0e6) {
    throw EConvertError("Invalid date-time value for the database");
  }
  double whole = std::trunc(days);
  // The absolute value keeps the fraction as added time for negative days as well: -1.25 gives day
  // -1 and a quarter day of ticks.
  double frac = std::fabs(days - whole);
  auto day = static_cast<std::int64_t>(whole);
  auto ticks = static_cast<std::int64_t>(std::llround(frac * kTicksPerDay));
  // Example: 0.99999999999 of a day rounds to 864000000 ticks, which becomes tick 0 of the
  // following day.
  if (ticks >= kTicksPerDayInt) {  // rounding reached midnight: the next calendar day
    ticks -= kTicksPerDayInt;
    day += 1;
  }
  std::int64_t isc_date = day + kDaysFrom1858To1899;
  if (isc_date < kMinIscDate || isc_date > kMaxIscDate) {
    throw EConvertError("Invalid date-time value for the database");
  }
  return FbTimestamp{static_cast<std::int32_t>(isc_date), static_cast<std::uint32_t>(ticks)};
}

}  // namespace vorn::db
