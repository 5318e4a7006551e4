/*
 * Table tests for the two environment parsers. Each case feeds one text, or null for an unset
 * variable, and compares the optional result; nullopt means the program is to refuse the value.
 */
#include "shell/server_settings.h"

#include <gtest/gtest.h>

#include <optional>

#include "protocol/server/server_module.h"

namespace vorn::shell {
namespace {

// Suffixes multiply by powers of 1024 in either case, so "64k" is 65536 and "1024G" is exactly 1
// TiB, the largest accepted. "1025G", zero, an embedded space, a fraction, a trailing "B" and a
// number too big for size_t are refused.
TEST(ParseMaxInflatedTest, BytesOrUnitsElseRefused) {
  struct Case {
    const char* value;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {nullptr, kDefaultMaxInflated},
      {"", kDefaultMaxInflated},
      {"1000", 1000},
      {"64k", 64 << 10},
      {"256M", std::size_t{256} << 20},
      {"2G", std::size_t{2} << 30},
      {"1024G", std::size_t{1} << 40},
      {"1025G", std::nullopt},
      {"0", std::nullopt},
      {"0M", std::nullopt},
      {"M", std::nullopt},
      {"-5", std::nullopt},
      {"256 M", std::nullopt},
      {"256MB", std::nullopt},
      {"1.5G", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    EXPECT_EQ(ParseMaxInflated(c.value), c.expected);
  }
}

TEST(ParseCallLimitTest, SecondsWithZeroForNoneElseRefused) {
  using std::chrono::seconds;
  struct Case {
    const char* value;
    std::optional<seconds> expected;
  };
  const Case cases[] = {
      {nullptr, seconds(120)}, {"", seconds(120)},       {"0", seconds(0)},
      {"600", seconds(600)},   {"10000000", seconds(10'000'000)}, {"10000001", std::nullopt},
      {"-1", std::nullopt},    {"2m", std::nullopt},     {" 60", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    EXPECT_EQ(ParseCallLimit(c.value), c.expected);
  }
}

}  // namespace
}  // namespace vorn::shell
