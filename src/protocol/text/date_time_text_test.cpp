/*
 * Tests the day-count date-time form. Its integer part counts days from 1899-12-30 and its
 * fraction is the time of day, which counts forward from midnight even when the value is negative.
 * The calendar tests check EncodeDateTime and DecodeDateTime against fixed days, against a walk
 * over every day from year 1 to 9999, and against parts they must refuse. The text tests check
 * that both writers give unpadded text and that both readers accept each listed form. They also
 * check that writing and then reading returns the value within a tenth of a millisecond, and that
 * bad text throws EConvertError with a two-line message.
 */
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"

namespace vorn {
namespace {

// One millisecond as a fraction of a day, at 86,400,000 ms per day; a tenth of it is the tolerance
// the text tests use.
constexpr double kMs = 1.0 / 86400000;

// Builds the expected date-time double from its parts.
double At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDateTime(DateTimeParts{y, mo, d, h, mi, s, ms});
}

double TimeOnly(int h, int mi, int s, int ms) {
  // The millisecond count of the time of day, times kMs, with a zero count returned as an exact 0.
  // For example, 10:03 gives (10*60+3)*60*1000 = 37,800,000 ms, which is 0.4375 of a day.
  return ((h * 60.0 + mi) * 60 + s) * 1000 + ms == 0 ? 0 : (((h * 60.0 + mi) * 60 + s) * 1000 + ms) * kMs;
}

// Gives the message of the EConvertError that TextToDateTime throws, or a marker when nothing is
// thrown, so a test can compare the whole message.
std::string ConvertErrorOf(std::u16string_view text) {
  try {
    (void)TextToDateTime(text);
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "<no EConvertError>";
}

TEST(DateTimeCalendar, EncodesAndDecodesAroundDayZero) {
  struct Case {
    DateTimeParts parts;
    double days;
  };
  // 1900-01-01 is day 2 because the count starts two days earlier. -1.25 is day -1 (1899-12-29)
  // plus a quarter day forward, which is 06:00, not day -2 plus 0.75.
  const Case cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0},
      {{1899, 12, 31, 0, 0, 0, 0}, 1},
      {{1900, 1, 1, 0, 0, 0, 0}, 2},
      {{2024, 1, 5, 0, 0, 0, 0}, 45296},
      {{2024, 2, 29, 12, 0, 0, 0}, 45351.5},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before day 0 the time counts forward
      {{1, 1, 1, 0, 0, 0, 0}, -693593},
      {{9999, 12, 31, 0, 0, 0, 0}, 2958465},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts), c.days);
    const DateTimeParts back = DecodeDateTime(c.days);
    EXPECT_EQ(back.year, c.parts.year);
    EXPECT_EQ(back.month, c.parts.month);
    EXPECT_EQ(back.day, c.parts.day);
    EXPECT_EQ(back.hour, c.parts.hour);
    EXPECT_EQ(back.minute, c.parts.minute);
    EXPECT_EQ(back.second, c.parts.second);
  }
}

TEST(DateTimeCalendar, DecodesEveryDayOfTheCalendar) {
  // Day by day from 0001-01-01 to 9999-12-31, so every month end, leap day
  // and century of the calendar split is met once.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // -693593 is 0001-01-01, as in the first test; each inner step advances the day count by one.
  double days = -693593;
  for (int y = 1; y <= 9999; ++y) {
    // The Gregorian rule: 1900 is not a leap year, 2000 is.
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    for (int m = 1; m <= 12; ++m) {
      const int last = m == 2 && leap ? 29 : kDays[m - 1];
      for (int d = 1; d <= last; ++d, ++days) {
        // Noon sits half a day from either day boundary. For a negative day the time still counts
        // forward, so noon of day -1 is -1.5.
        const DateTimeParts back = DecodeDateTime(days >= 0 ? days + 0.5 : days - 0.5);  // noon
        if (back.year != y || back.month != m || back.day != d || back.hour != 12) {
          // FAIL stops at the first wrong day instead of reporting millions of failures.
          FAIL() << days << " decoded as " << back.year << "-" << back.month << "-" << back.day
                 << " " << back.hour << "h, expected " << y << "-" << m << "-" << d;
        }
      }
    }
  }
  // After 9999-12-31 (day 2958465) the counter stands one past it, which shows that no day was
  // skipped or repeated.
  EXPECT_EQ(days, 2958466);
}

TEST(DateTimeCalendar, RefusesImpossibleParts) {
  // The cases are refused for these reasons: 2023 and 1900 are not leap years, years 0 and 10000
  // are out of range, there is a month 13 and an April 31, and the hour 24, minute 60, second 60,
  // 1000 ms and negative hour are out of range.
  const DateTimeParts bad[] = {
      {2023, 2, 29, 0, 0, 0, 0}, {1900, 2, 29, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0},
      {10000, 1, 1, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 60, 0},
      {2024, 1, 1, 0, 0, 0, 1000}, {2024, 1, 1, -1, 0, 0, 0},
  };
  for (const DateTimeParts& p : bad) {
    SCOPED_TRACE(testing::Message() << p.year << "-" << p.month << "-" << p.day << " " << p.hour
                                    << ":" << p.minute << ":" << p.second << "." << p.millisecond);
    EXPECT_THROW((void)EncodeDateTime(p), EConvertError);
  }
  // Neither NaN nor a value far past 9999-12-31 decodes to a date.
  EXPECT_THROW((void)DecodeDateTime(std::nan("")), EConvertError);
  EXPECT_THROW((void)DecodeDateTime(1e300), EConvertError);
}

TEST(DateTimeText, WritesWithoutPadding) {
  struct Case {
    double days;
    const char* text;
  };
  // Zero writes as empty text. A value with no time writes only the date, and a value on day 0
  // writes only the time. No part is zero-padded, so 9 ms shows as ".9", and a whole second as
  // ".0".
  const Case cases[] = {
      {0, ""},
      {0.5, "12:0:0.0"},
      {At(2024, 1, 5), "2024-1-5"},
      {At(2024, 1, 5, 10, 3, 7, 9), "2024-1-5 10:3:7.9"},
      {At(2024, 12, 31, 23, 59, 59, 999), "2024-12-31 23:59:59.999"},
      {At(1899, 12, 30, 0, 0, 0, 1), "0:0:0.1"},
      {-1.25, "1899-12-29 6:0:0.0"},
      {-1, "1899-12-29"},
      // Rounding to the millisecond never carries a time of day into the next
      // day: the last tenth of a millisecond a database keeps stays in its day.
      {At(2024, 1, 5) + 0.99999999999, "2024-1-5 23:59:59.999"},
      {86399.9999 / 86400, "23:59:59.999"},
      {At(9999, 12, 31) + 86399.9999 / 86400, "9999-12-31 23:59:59.999"},
      {At(2024, 1, 5) + 86399.9995 / 86400, "2024-1-5 23:59:59.999"},
      {At(2024, 1, 5) + 86399.9994 / 86400, "2024-1-5 23:59:59.999"},
      {At(2024, 1, 5) + 86398.9996 / 86400, "2024-1-5 23:59:59.0"},  // within the day it still rounds
      {-(1 + 86399.9999 / 86400), "1899-12-29 23:59:59.999"},  // before day 0 the time counts forward
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Utf8FromUtf16(DateTimeToText(c.days)), c.text);
    // AppendDateTimeText appends, so the prefix must survive in front of the same text.
    std::string out = "D=";
    AppendDateTimeText(out, c.days);
    EXPECT_EQ(out, std::string("D=") + c.text);
  }
}

TEST(DateTimeText, ReadsEveryAcceptedForm) {
  struct Case {
    std::u16string text;
    double days;
  };
  // The readers accept "-" or "/" in dates, "T" or blanks before the time, an eight-digit compact
  // date, and a zero or missing month or day read as 1. An all-zero date reads as no date. A zone
  // suffix is ignored, and millisecond digits past three are cut, not rounded.
  const Case cases[] = {
      {u"", 0},
      {u"2024-1-5 10:3:7.9", At(2024, 1, 5, 10, 3, 7, 9)},
      {u"2024-01-05T10:03:07.009", At(2024, 1, 5, 10, 3, 7, 9)},
      {u"2024-01-05 10:03:07.123", At(2024, 1, 5, 10, 3, 7, 123)},
      {u"2024-1-5", At(2024, 1, 5)},
      {u"2024/01/05", At(2024, 1, 5)},
      {u"2024/1/5 8:30", At(2024, 1, 5, 8, 30)},
      {u"20240105", At(2024, 1, 5)},
      {u"20240105T101500", At(2024, 1, 5)},  // the compact time has no ":" and is not read
      {u"2024-00-00", At(2024, 1, 1)},
      {u"2024-02", At(2024, 2, 1)},
      {u"0000-00-00", 0},
      {u"10:3", TimeOnly(10, 3, 0, 0)},
      {u"12:0:0.0", 0.5},
      {u"23:59:59.9999", TimeOnly(23, 59, 59, 999)},  // only three millisecond digits
      {u"2024-01-05 10:00:00.5+07:00", At(2024, 1, 5, 10, 0, 0, 5)},
      {u"  2024-01-05  ", At(2024, 1, 5)},
      {u"1899-12-29 6:0:0.0", -1.25},
      {u"1:2:3.4", TimeOnly(1, 2, 3, 4)},
      {u"0-0-0", 0},
      {u"0-0-0 12:0:0.0", 0.5},
      {u"2024-1-5 10:3:7", At(2024, 1, 5, 10, 3, 7)},
      {u"2024-1-5  10:3:7.9", At(2024, 1, 5, 10, 3, 7, 9)},
      {u"1-1-1 0:0:0.1", At(1, 1, 1, 0, 0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8FromUtf16(c.text));
    EXPECT_NEAR(TextToDateTime(c.text), c.days, kMs / 10);
    // The byte reader gets the same text as UTF-8.
    EXPECT_NEAR(BytesToDateTime(Utf8FromUtf16(c.text)), c.days, kMs / 10);
  }
}

TEST(DateTimeText, ReadsBackWhatItWrites) {
  const double values[] = {0.5, At(2024, 1, 5, 10, 3, 7, 9), At(1999, 12, 31), -1.25,
                           At(1, 1, 1, 0, 0, 0, 1), At(9999, 12, 31, 23, 59, 59, 999), 1 * kMs};
  for (double v : values) {
    SCOPED_TRACE(v);
    EXPECT_NEAR(TextToDateTime(DateTimeToText(v)), v, kMs / 10);
  }
  // Days and times of day across the whole calendar, both readers: every
  // month length, leap day, and digit count of every part.
  for (std::int64_t day = -693593; day <= 2958465; day += 997) {
    // The day's magnitude times 7919, modulo a day's milliseconds, gives a time of day that varies
    // from step to step. For example, day 997 gives 7,895,243 ms, which is 02:11:35.243.
    const double time = static_cast<double>((day < 0 ? -day : day) * 7919 % 86400000) * kMs;
    // A negative day subtracts the time, so that the time counts forward from that day's midnight.
    const double v = day >= 0 ? day + time : day - time;
    SCOPED_TRACE(v);
    std::string text;
    AppendDateTimeText(text, v);
    // ASSERT stops at the first mismatch and prints the written text.
    ASSERT_NEAR(BytesToDateTime(text), v, kMs / 10) << text;
    ASSERT_NEAR(TextToDateTime(DateTimeToText(v)), v, kMs / 10) << text;
  }
}

TEST(DateTimeText, FailsWithThePartsMessageAndTheDateFormatLine) {
  struct Case {
    std::u16string text;
    const char* first_line;
  };
  // The first line names the failing step: the text's layout, the date parts, or the time parts.
  // "12345-1-1" fails on layout, and "0-1-5" fails as a date because only an all-zero date reads
  // as none.
  const Case cases[] = {
      {u"25:00:00", "Invalid argument to time encode."},
      {u"10:60", "Invalid argument to time encode."},
      {u"10:00:60", "Invalid argument to time encode."},
      {u"abcd-01-01", "Invalid DateTime format."},
      {u"2024-xx-01", "Invalid DateTime format."},
      {u"2024--05", "Invalid DateTime format."},
      {u"10:aa", "Invalid DateTime format."},
      {u"2023-02-29", "Invalid argument to date encode."},
      {u"2024-13-01", "Invalid argument to date encode."},
      {u"0000-05-01", "Invalid argument to date encode."},
      {u"hello", "Invalid DateTime format."},
      {u"0-1-5 1:2:3.4", "Invalid argument to date encode."},
      {u"2024-2-30", "Invalid argument to date encode."},
      {u"24:0:0.0", "Invalid argument to time encode."},
      {u"2024-1-5 23:60:0.0", "Invalid argument to time encode."},
      {u"12345-1-1", "Invalid DateTime format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8FromUtf16(c.text));
    EXPECT_EQ(ConvertErrorOf(c.text), std::string(c.first_line) + "\r\nInvalid date format.");
  }
}

}  // namespace
}  // namespace vorn
