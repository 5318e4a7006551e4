/*
 * Checks UsableDecimalSeparator on fixed separator texts, and that the separator
 * MachineDecimalSeparator reads from the machine already passes that filter unchanged.
 */
#include "protocol/text/decimal_separator.h"

#include <gtest/gtest.h>

namespace vorn::text_internal {
namespace {

TEST(UsableDecimalSeparator, KeepsOnlyOneAsciiCharacterThatCannotBePartOfANumber) {
  struct Case {
    const char* separator;
    char expected;
  };
  // Null, empty and two-character text, signs, digits, exponent letters and a two-byte UTF-8
  // separator all give '.'.
  const Case cases[] = {
      {",", ','}, {".", '.'},  {"'", '\''},   {nullptr, '.'}, {"", '.'},  {",,", '.'},
      {"-", '.'}, {"+", '.'},  {"7", '.'},    {"e", '.'},     {"E", '.'}, {"\xD9\xAB", '.'},  // Arabic comma
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.separator == nullptr ? "(null)" : c.separator);
    EXPECT_EQ(UsableDecimalSeparator(c.separator), c.expected);
  }
}

TEST(MachineDecimalSeparator, IsAUsableSeparator) {
  const char separator[2] = {MachineDecimalSeparator(), '\0'};
  EXPECT_EQ(UsableDecimalSeparator(separator), separator[0]);
}

}  // namespace
}  // namespace vorn::text_internal
