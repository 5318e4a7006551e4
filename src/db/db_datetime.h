#ifndef VORN_DB_DB_DATETIME_H_
#define VORN_DB_DB_DATETIME_H_

#include <cstdint>

// Firebird keeps dates as days since 1858-11-17 and times in 1/10000 s; the
// value model counts days since 1899-12-30 with the time of day as the
// fraction (before 1899-12-30 the fraction still adds time: -1.25 is
// 1899-12-29 06:00).
namespace vorn::db {

struct FbTimestamp {
  std::int32_t date = 0;   // ISC_DATE
  std::uint32_t time = 0;  // ISC_TIME, 0 .. 863999999
};

[[nodiscard]] double FbDateToDays(std::int32_t isc_date);
[[nodiscard]] double FbTimeToDays(std::uint32_t isc_time);
[[nodiscard]] double FbTimestampToDays(FbTimestamp ts);
// Rounds to the nearest 1/10000 s. Throws EConvertError for NaN/infinite
// values or dates Firebird cannot hold.
[[nodiscard]] FbTimestamp DaysToFbTimestamp(double days);

}  // namespace vorn::db

#endif  // VORN_DB_DB_DATETIME_H_
