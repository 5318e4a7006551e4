/*
 * Table-driven tests of IsPlainIdentifier and IsPlainNumber pair each UTF-16 text with the
 * expected answer, and direct checks cover TrimBlanks and UpperAscii. The refusals cover SQL
 * punctuation, quotes, comment starts, blanks, signs in the wrong place and non-ASCII letters.
 */
#include "server/sql_identifier.h"

#include <gtest/gtest.h>

#include "protocol/text/rpc_errors.h"

namespace vorn {
namespace {

// One table row: the input text and the answer the checker must give for it.
struct Case {
  std::u16string text;
  bool expected;
};

TEST(SqlIdentifierTest, PlainIdentifier) {
  const Case cases[] = {
      {u"T", true},
      {u"GEN_ID_TS", true},
      {u"gen$1", true},
      {u"a_", true},
      {u"", false},
      {u"1ABC", false},       // a digit first reads as a number
      {u"_A", false},
      {u"$A", false},
      {u"A B", false},        // blank inside
      {u"A;DROP TABLE X", false},
      {u"A'", false},
      {u"\"A\"", false},
      {u"A--", false},
      {u"A/*", false},
      {u"A.B", false},
      {u"TÊN", false},        // non-ASCII letter
      {std::u16string(u"A\0B", 3), false},
  };
  for (const Case& c : cases) {
    // The trace puts the row's text, converted to UTF-8, into any failure message, so the failing
    // row can be found in the table.
    SCOPED_TRACE(Utf8FromUtf16(c.text));
    EXPECT_EQ(IsPlainIdentifier(c.text), c.expected);
  }
}

TEST(SqlIdentifierTest, PlainNumber) {
  const Case cases[] = {
      {u"0", true},      {u"5", true},      {u"-12", true},    {u"12.5", true},
      {u"1.5E20", true}, {u"1E-5", true},   {u"2e+3", true},   {u"-0.0001", true},
      {u"", false},      {u"-", false},     {u"+5", false},    {u"1.", false},
      {u".5", false},    {u"1E", false},    {u"1E+", false},   {u"1e5x", false},
      {u"5 ", false},    {u" 5", false},    {u"5;", false},    {u"5 OR 1=1", false},
      {u"NAN", false},   {u"INF", false},   {u"1,5", false},   {u"0x10", false},
      {u"T", false},     {u"1-1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8FromUtf16(c.text));
    EXPECT_EQ(IsPlainNumber(c.text), c.expected);
  }
}

TEST(SqlIdentifierTest, TrimAndUpper) {
  EXPECT_EQ(TrimBlanks(u"  admin \t\r\n"), u"admin");
  // The input is built with an explicit length of 3, because a literal alone would stop at the
  // NUL. NUL and U+001F both lie at or below U+0020, so only "x" remains.
  EXPECT_EQ(TrimBlanks(std::u16string(u"\0x\x1f", 3)), u"x");
  EXPECT_EQ(TrimBlanks(u" a b "), u"a b");
  // A text of blanks only trims to empty.
  EXPECT_EQ(TrimBlanks(u"   "), u"");
  // U+00A0 lies above the blank: it stays.
  EXPECT_EQ(TrimBlanks(u"\u00a0x"), u"\u00a0x");
  // "ê" and "ß" lie outside a to z and stay as they are, while the ASCII letters become capitals.
  EXPECT_EQ(UpperAscii(u"admin ê ß z"), u"ADMIN ê ß Z");
}

}  // namespace
}  // namespace vorn
