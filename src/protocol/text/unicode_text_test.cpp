/*
 * Table-driven tests fix the exact bytes of the wire UTF-8 forms, the 8-bit string folding and the
 * RpcError conversions. Each case runs under SCOPED_TRACE with a hex dump, so a failure names its
 * input. The wire writer encodes one UTF-16 unit at a time and the wire reader stops at bad input.
 * The RpcError conversions, in contrast, are standard and replace bad input with U+FFFD, and the
 * last two tests check that difference.
 */
#include <string>

#include <gtest/gtest.h>

#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"

namespace vorn {
namespace {

// Uppercase digit pairs separated by single spaces, and "" for no bytes, e.g. "\xC3\xBA" gives "C3
// BA".
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Besides the bytes, each case checks that Utf8Length predicts the size, that appending keeps the
// "x" prefix and that decoding gives the text back. This holds even for the lone surrogate,
// because the reader accepts ED A0 80 as a plain three-byte sequence.
TEST(Utf8Text, EncodesOneUtf16UnitAtATime) {
  struct Case {
    std::u16string text;
    const char* hex;
  };
  const Case cases[] = {
      {u"", ""},
      {u"A", "41"},
      {u"\u0110\u00FAng", "C4 90 C3 BA 6E 67"},  // four characters, six bytes
      {u"\u007F\u0080\u07FF\u0800\uFFFF", "7F C2 80 DF BF E0 A0 80 EF BF BF"},
      {u"\U0001F600", "ED A0 BD ED B8 80"},  // a surrogate pair: two three-byte sequences
      {u"\xD800", "ED A0 80"},               // a lone surrogate passes through too
      {std::u16string(1, u'\0'), "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string bytes = TextToUtf8(c.text);
    EXPECT_EQ(Hex(bytes), c.hex);
    EXPECT_EQ(Utf8Length(c.text), bytes.size());
    std::string appended = "x";
    AppendUtf8(appended, c.text);
    EXPECT_EQ(appended, "x" + bytes);
    EXPECT_EQ(Utf8ToText(bytes), c.text);
  }
}

// Two of the traces: "\x80\x80" has 0x20 clear in the lead, so it takes the two-byte path and
// gives (0x80&0x1F)<<6|0 = U+0000. The cut-off "\xF0\x9F\x98" lacks a fourth byte, so it is read
// as three: 0x1F<<6|0x18 = U+07D8.
TEST(Utf8Text, DecodingStopsAtTheFirstBadOrCutOffSequence) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"\x41\xC3\x41", u"A"},
      {"AB\xC3", u"AB"},
      {"A\xE1\xBA", u"A"},
      {"A\xE1\xBA\xAFZ", u"A\u1EAFZ"},
      {"A\xE1\x41\xAF", u"A"},
      {"\xC0\x80", std::u16string(1, u'\0')},  // overlong forms are read, as peers may write them
      {"\x80\x80", std::u16string(1, u'\0')},  // a lead of 0x80 is a two-byte lead
      {"ok\xFF", u"ok"},                       // 0xFF lacks continuations
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},  // standard four-byte form becomes a pair
      {"\xF0\x9F\x98", u"\u07D8"},             // cut-off four-byte form: read as three bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    EXPECT_EQ(Utf8ToText(c.bytes), c.text);
    std::u16string appended = u"x";
    AppendUtf8ToText(appended, c.bytes);
    EXPECT_EQ(appended, u"x" + c.text);
  }
}

// The round trip runs only for wire cases, where decoding and then re-encoding must reproduce the
// input byte for byte. The nine NUL bytes go through one eight-byte block plus one single byte.
// "abcdefg\xC3" fails the block test and is rejected byte by byte.
TEST(Utf8Text, WireFormIsRecognisedOnlyWhereCopyingEqualsEncoding) {
  struct Case {
    std::string bytes;
    bool wire;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII text longer than eight bytes", true},
      {"M\xC3\xA1y t\xC3\xADnh x\xC3\xA1" "ch tay \xE1\xBA\xA1", true},
      {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", true},
      {std::string(9, '\0'), true},
      {"abcdefg\xC3", false},             // cut off after an ASCII run
      {"\xC3\x41", false},                // no continuation
      {"\xE1\xBA", false},
      {"\x80", false},                    // a continuation alone
      {"\xC0\x80", false},                // overlong forms, which the copy would keep
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},
      {"\xED\xA0\x80", false},            // an encoded surrogate
      {"\xF0\x9F\x98\x80", false},        // beyond U+FFFF: the wire writes a pair
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    EXPECT_EQ(IsWireUtf8(c.bytes), c.wire);
    if (c.wire) {
      EXPECT_EQ(TextToUtf8(Utf8ToText(c.bytes)), c.bytes);
    }
  }
}

// U+0080 and U+0081 keep their own bytes rather than folding. U+1F600 is two UTF-16 units, each
// written as '?', hence three 3F with U+0110. Decoding all 256 bytes and encoding them again must
// give the same bytes.
TEST(RpcStringBytes, FoldsThroughWindows1252) {
  struct Case {
    std::u16string text;
    const char* hex;
  };
  const Case cases[] = {
      {u"abc", "61 62 63"},
      {u"\u00E9\u00FF\u0080\u0081", "E9 FF 80 81"},  // 0..255 are their own byte
      {u"\u20AC", "80"},
      {u"\u1EAF", "3F"},
      {u"\u0152\u2122\u0178\u201A", "8C 99 9F 82"},
      {u"\u0110\U0001F600", "3F 3F 3F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(Hex(RpcStringToBytes(c.text)), c.hex);
  }
  const std::string all_bytes = [] {
    std::string s;
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
  }();
  const std::u16string chars = BytesToRpcString(all_bytes);
  ASSERT_EQ(chars.size(), 256u);
  EXPECT_EQ(chars[0x80], u'\u0080');
  EXPECT_EQ(RpcStringToBytes(chars), all_bytes);
}

// The UTF-16 constructor's what() has U+1F600 as the standard F0 9F 98 80, not the two three-byte
// sequences TextToUtf8 writes.
TEST(RpcErrorText, KeepsBothEncodingsOfTheMessage) {
  const RpcError from_utf16(u"Sai m\u1EADt kh\u1EA9u \U0001F600");
  EXPECT_STREQ(from_utf16.what(), "Sai m\xE1\xBA\xAD" "t kh\xE1\xBA\xA9u \xF0\x9F\x98\x80");
  const EConvertError from_utf8(std::string_view("\xC4\x90\xC3\xBAng"));
  EXPECT_EQ(from_utf8.message(), u"\u0110\u00FAng");
  EXPECT_STREQ(from_utf8.ClassName(), "EConvertError");
}

// The last check gives a lone low surrogate, which becomes EF BF BD, the UTF-8 form of U+FFFD.
TEST(RpcErrorText, ReplacesMalformedInternalText) {
  struct Case {
    std::string utf8;
    std::u16string text;
  };
  const Case cases[] = {
      {"a\xFFz", u"a\uFFFDz"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},     // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE1\xBA", u"\uFFFD\uFFFD"},     // cut off
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.utf8));
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.text);
  }
  EXPECT_EQ(Utf8FromUtf16(u"x\xDC00y"), "x\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace vorn
