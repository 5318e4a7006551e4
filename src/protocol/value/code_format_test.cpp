/*
 * Tests the value code format from both sides. Writer tests build scalars, containers and calls,
 * compare their toCode and toCodeEx output with exact expected bytes, then read the code back
 * through ReadValueObject to check where the position ends and that the round trip gives the same
 * type and code. Reader tests feed code strings through SetAsCode, FromCode, ReadValueObject,
 * ReadPlainElement and from_Code, checking decoded contents and the exact error message for each
 * malformed input, compared as text through ErrorOf. Each test builds its own objects, so nothing
 * is shared between them.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "protocol/text/text_forms.h"
#include "protocol/value/rpc_info.h"
#include "protocol/value/value_test_util.h"

namespace vorn {
namespace {

using testing::ErrorOf;
using testing::Utf8;
using namespace std::string_literals;

// Renders each byte as two uppercase hex digits with single spaces between bytes, so a failed
// comparison shows the bytes legibly; bytes 0x46 0x43 give "46 43", and empty input gives an empty
// string.
std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps bytes above 0x7F from going negative before the shift, so c
  // >> 4 is always the high nibble and c & 15 the low one.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A call with one text field and one empty array must encode to exactly 50 bytes, with the
// non-ASCII character written as multi-byte UTF-8.
TEST(CodeWriterTest, SelectCallMatchesTheWireBytes) {
  TRpcFunctionInfo call(u"select");
  call.SetAsText(u"table", u"SELECT '\u0110'");
  call.NewArray(u"qpara");
  const std::string code = call.toCode();
  EXPECT_EQ(code.size(), 50u);
  EXPECT_EQ(Hex(code),
            "46 43 3D 73 65 6C 65 63 74 3B 52 45 3D 32 3B 74 61 62 6C 65 3A 54 3D 31 31 22 "
            "53 45 4C 45 43 54 20 27 C4 90 27 22 3B 71 70 61 72 61 3A 41 52 3D 30 3B");

  // ReadValueObject moves pos past what it consumed; ending at 50 shows the whole code is one
  // value with nothing left over.
  std::int64_t pos = 0;
  auto read = ReadValueObject(code, pos);
  EXPECT_EQ(pos, 50);
  ASSERT_EQ(read->GetType(), rpc_Function);
  // The cast relies on the ASSERT above, which stops the test before it if the read object is not
  // a function call.
  auto* fn = static_cast<TRpcFunctionInfo*>(read.get());
  EXPECT_EQ(fn->FunctionName(), u"select");
  EXPECT_EQ(fn->FieldCount(), 2);
  EXPECT_EQ(fn->asText(u"table"), u"SELECT '\u0110'");
  EXPECT_EQ(fn->GetValueType(u"qpara"), rpc_Array);
}

// Each case pairs a factory with its exact code. Zero, false, empty and absent values write empty
// content ("I=;", "B=;", "T=;", "BS=;") instead of a digit. Texts carry their UTF-8 byte count,
// not their unit count: four units with two two-byte letters give "T=6". The length governs the
// body, so quote and semicolon bytes inside it need no escaping.
TEST(CodeWriterTest, ScalarCodes) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TRpcValueObject>()> make;
    std::string code;
  };
  // The helper fills a byte stream with the given bytes; the byte-stream case captures it by
  // reference to call it.
  auto stream = [](std::string bytes) {
    auto v = std::make_unique<TRpcByteStream>();
    v->NewStream()->Write(bytes);
    return v;
  };
  const Case cases[] = {
      {"exception", [] { return std::make_unique<TRpcExceptionValue>(u"sql1 parameter required"); },
       "E=23\"sql1 parameter required\";"},
      {"integer", [] { return std::make_unique<TRpcIntegerValue>(5); }, "I=5;"},
      {"zero integer", [] { return std::make_unique<TRpcIntegerValue>(0); }, "I=;"},
      {"negative integer", [] { return std::make_unique<TRpcIntegerValue>(-12); }, "I=-12;"},
      {"cardinal", [] { return std::make_unique<TRpcCardinalValue>(4294967295u); }, "K=4294967295;"},
      {"largeint", [] { return std::make_unique<TRpcLargeIntValue>(-9000000000LL); }, "L=-9000000000;"},
      {"oid", [] { return std::make_unique<TRpcOIDValue>(7); }, "O=7;"},
      {"true", [] { return std::make_unique<TRpcBooleanValue>(true); }, "B=T;"},
      {"false", [] { return std::make_unique<TRpcBooleanValue>(false); }, "B=;"},
      {"float", [] { return std::make_unique<TRpcFloatValue>(0.5); }, "F=0.5;"},
      {"zero float", [] { return std::make_unique<TRpcFloatValue>(0.0); }, "F=;"},
      {"currency", [] { return std::make_unique<TRpcCurrencyValue>(125000); }, "C=12.5;"},
      {"date", [] { return std::make_unique<TRpcDateTimeValue>(45296.0); }, "D=2024-1-5;"},
      {"zero date", [] { return std::make_unique<TRpcDateTimeValue>(0.0); }, "D=;"},
      {"text", [] { return std::make_unique<TRpcTextValue>(u"\u0110\u00fang"); }, "T=6\"\xC4\x90\xC3\xBAng\";"},
      {"empty text", [] { return std::make_unique<TRpcTextValue>(); }, "T=;"},
      {"text with marks", [] { return std::make_unique<TRpcTextValue>(u"a;\"b"); }, "T=4\"a;\"b\";"},
      {"string folds", [] { return std::make_unique<TRpcStringValue>(u"\u20ac\u1eaf\u00e9"); }, "S=3\"\x80?\xE9\";"},
      {"wide string", [] { return std::make_unique<TRpcWideStringValue>(u"ab"); }, std::string("W=4\"a\0b\0\";", 10)},
      {"variable", [] { return std::make_unique<TRpcVariableName>(u"x"); }, "V=1\"x\";"},
      {"byte array", [] { return std::make_unique<TRpcByteArray>(TRpcBytes{0, '"', ';'}); }, std::string("BA=3\"\0\";\";", 10)},
      {"byte stream", [&] { return stream("xyz"); }, "BS=3\"xyz\";"},
      {"no stream", [] { return std::make_unique<TRpcByteStream>(); }, "BS=;"},
      {"empty record", [] { return std::make_unique<TRpcRecord>(); }, "RE=0;"},
      {"empty array", [] { return std::make_unique<TRpcArray>(); }, "AR=0;"},
      {"unnamed call", [] { return std::make_unique<TRpcFunctionInfo>(); }, "FC=;RE=0;"},
  };
  // For every case the two writers must agree, and reading the code back must consume all of it
  // and give an object of the same type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = c.make();
    EXPECT_EQ(value->toCode(), c.code);
    EXPECT_EQ(value->toCodeEx(), TRpcBytes(c.code.begin(), c.code.end()));
    // Reading the code back gives an object that writes the same code.
    std::int64_t pos = 0;
    auto back = ReadValueObject(c.code, pos);
    EXPECT_EQ(pos, static_cast<std::int64_t>(c.code.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetType(), value->GetType());
    // String is skipped here because reading maps each byte to the character with the same code,
    // and that character need not write back as the same byte, so only the type is compared.
    if (value->GetType() != rpc_String) {
      EXPECT_EQ(back->toCode(), c.code);
    }
  }
}

// Counts straddle 64 units; each U+1EAF unit is three bytes, so 64 units give 192 bytes and the
// count "192". The same text is used as call name, field name and value, so all three encoding
// paths meet the buffer edge.
TEST(CodeWriterTest, TextLengthsAroundTheShortTextBuffer) {
  // Short texts and names are encoded through a fixed buffer; three-byte
  // characters at its edge must neither overflow nor be cut.
  for (std::size_t units : {63u, 64u, 65u, 200u}) {
    SCOPED_TRACE(units);
    const std::u16string text(units, u'\u1eaf');
    TRpcFunctionInfo call(text);
    call.SetAsText(text, text);
    const std::string code = call.toCode();
    std::string utf8;
    for (std::size_t i = 0; i < units; ++i) utf8 += "\xE1\xBA\xAF";
    // A call name and a field name are written bare, without count or quotes; only the value
    // carries "T=count" and quotes.
    EXPECT_EQ(code, "FC=" + utf8 + ";RE=1;" + utf8 + ":T=" + std::to_string(units * 3) + "\"" + utf8 + "\";");
    std::int64_t pos = 0;
    auto back = ReadValueObject(code, pos);
    auto* fn = static_cast<TRpcFunctionInfo*>(back.get());
    EXPECT_EQ(fn->FunctionName(), text);
    EXPECT_EQ(fn->FieldName(0), text);
    EXPECT_EQ(fn->asText(text), text);
  }
}

// Members of containers are written through a short-code path whose count
// is laid out before the text is measured; texts whose byte count has
// another number of digits than their unit count must still come out right,
// alone and as members.
TEST(CodeWriterTest, CountsOfTextsWhoseBytesOutgrowTheirUnits) {
  // Each case picks a unit count whose byte count has more digits: 5 two-byte letters give 10
  // bytes, 4 three-byte letters give 12, and 34 give 102, so a count laid out by unit count would
  // be too short.
  struct Case {
    std::size_t units;
    char16_t letter;
    std::string utf8;  // of one letter
  };
  const Case cases[] = {
      {1, u'a', "a"},           {9, u'a', "a"},           {10, u'a', "a"},
      {4, u'\u0110', "\xC4\x90"}, {5, u'\u0110', "\xC4\x90"}, {9, u'\u0110', "\xC4\x90"},
      {3, u'\u1eaf', "\xE1\xBA\xAF"}, {4, u'\u1eaf', "\xE1\xBA\xAF"}, {33, u'\u1eaf', "\xE1\xBA\xAF"},
      {34, u'\u1eaf', "\xE1\xBA\xAF"}, {50, u'\u0110', "\xC4\x90"}, {64, u'\u1eaf', "\xE1\xBA\xAF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.units) + " x " + c.utf8);
    const std::u16string text(c.units, c.letter);
    std::string utf8;
    for (std::size_t i = 0; i < c.units; ++i) utf8 += c.utf8;
    // The expected element is built from the measured UTF-8 size, so the count is the byte count
    // whatever the letter's width.
    const std::string element = "T=" + std::to_string(utf8.size()) + "\"" + utf8 + "\";";
    EXPECT_EQ(TRpcTextValue(text).toCode(), element);
    TRpcArray arr;
    arr.SetAsInteger(0, 7);
    arr.SetAsText(1, text);
    arr.SetAsException(2, text);
    // Index 0 holds an integer so the text members are not first; the exception element is
    // expected to be the text element with tag E in place of T.
    EXPECT_EQ(arr.toCode(), "AR=3;I=7;" + element + "E" + element.substr(1));
    TRpcRecord rec;
    rec.SetAsText(text, text);
    EXPECT_EQ(rec.toCode(), "RE=1;" + utf8 + ":" + element);
  }
  // String and wide string members take the same path: an empty string writes "S=;", and the s
  // suffix keeps the embedded zero bytes of the wide string in the expected text.
  TRpcArray bytes;
  bytes.SetAsString(0, u"a\u20ac\u1eaf");
  bytes.SetAsWideString(1, u"ab");
  bytes.SetAsString(2, u"");
  EXPECT_EQ(bytes.toCode(), "AR=3;S=3\"a\x80?\";W=4\"a\0b\0\";S=;"s);
}

// Short texts take a faster encoder than long ones; both must give the
// same bytes whatever the mix of one-, two- and three-byte units and
// wherever they fall in the text.
TEST(CodeWriterTest, MixedShortTextsMatchTheGeneralEncoder) {
  // Units sit on both sides of each UTF-8 width boundary (0x7F, 0x7FF to 0x800, 0xFFFF) and
  // include both surrogate halves, which may land paired or alone.
  const char16_t kUnits[] = {u'a', u' ', u'7', u'\u00e1', u'\u0110', u'\u07ff', u'\u0800',
                             u'\u1ed1', char16_t{0xD83D}, char16_t{0xDE00}, u'\uffff', u'\u007f'};
  // A fixed seed makes any failing text repeat on every run.
  std::mt19937 rng(20261215);
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 69 units; the empty text is expected to write "T=;".
    std::u16string text(static_cast<std::size_t>(rng() % 70), u'x');
    // With ascii_share s, each unit stays 'x' with chance s/4, so mixes range from all drawn units
    // (s = 0) to mostly ASCII (s = 3).
    const int ascii_share = static_cast<int>(rng() % 4);  // from all marks to mostly ASCII
    for (char16_t& u : text) {
      if (static_cast<int>(rng() % 4) < ascii_share) continue;
      u = kUnits[rng() % std::size(kUnits)];
    }
    std::string utf8;
    AppendUtf8(utf8, text);
    const std::string expected =
        utf8.empty() ? "T=;" : "T=" + std::to_string(utf8.size()) + "\"" + utf8 + "\";";
    const std::string code = TRpcTextValue(text).toCode();
    // Stops at the first mismatch so one fault does not report thousands of failures.
    if (code != expected) {
      ADD_FAILURE() << "text of " << text.size() << " units: " << code << " != " << expected;
      break;
    }
  }
}

// A null record field writes "X=;" under its name. Setting index 2 of an empty array fills indexes
// 0 and 1 with nulls, so the count is 3, and an empty holder writes "X=;" too.
TEST(CodeWriterTest, NullsInContainersAndHolders) {
  TRpcRecord rec;
  rec.SetIsNull(u"gone", true);
  rec.SetAsInteger(u"n", 1);
  EXPECT_EQ(rec.toCode(), "RE=2;gone:X=;n:I=1;");

  TRpcArray arr;
  arr.SetAsInteger(2, 3);
  EXPECT_EQ(arr.toCode(), "AR=3;X=;X=;I=3;");

  TRpcValue holder;
  EXPECT_EQ(holder.toCode(), "X=;");
  EXPECT_EQ(holder.asCode(), "X=;");
  holder.SetAsInteger(5);
  EXPECT_EQ(holder.toCode(), "I=5;");
}

// Each code is read into a holder and read out as text. Notable cases: "K=-1" keeps the low 32
// bits (4294967295), currency rounds to four places (1.23456 gives 1.2346), a wide string with an
// odd byte count drops the last byte, and malformed UTF-8 ends decoding.
TEST(CodeReaderTest, ScalarContents) {
  struct Case {
    std::string code;
    std::string as_text;  // read back through asText (UTF-8)
  };
  const Case cases[] = {
      {"I=;", "0"},         {"B=;", "F"},        {"B=T;", "T"},         {"B=yes;", "T"},
      {"B=no;", "F"},       {"S=;", ""},         {"S=0\"\";", ""},      {"T=3\"abc\";", "abc"},
      {"K=-1;", "4294967295"},  // 64-bit parse keeps the low 32 bits
      {"W=3\"a\0b\";"s, "a"},    // odd last byte dropped
      {"L=-5;", "-5"},      {"C=1.23456;", "1.2346"}, {"D=2024-01-05T10:03:07.009;", "2024-1-5 10:3:7.9"},
      {"T=3\"A\xC3" "A\";", "A"},  // decoding stops at a malformed sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TRpcValue v;
    v.SetAsCode(c.code);
    EXPECT_EQ(Utf8(v.asText()), c.as_text);
  }
}

// Each string byte becomes the character with the same code, and asByteArray returns the original
// bytes.
TEST(CodeReaderTest, StringBytesBecomeCharactersOneToOne) {
  TRpcValue v;
  v.SetAsCode("S=2\"\x80\xFF\";");
  EXPECT_EQ(v.asString(), u"\u0080\u00ff");
  EXPECT_EQ(v.asByteArray(), (TRpcBytes{0x80, 0xFF}));
}

// Each "I=n;" is four bytes, so one element per call moves pos from 0 to 4 to 8.
TEST(CodeReaderTest, FromCodeReadsOneValueAtATime) {
  const std::string body = "I=1;I=2;";
  std::int64_t pos = 0;
  auto first = TRpcValue::FromCode(body, pos);
  EXPECT_EQ(first->asInteger(), 1);
  EXPECT_EQ(pos, 4);
  auto second = TRpcValue::FromCode(body, pos);
  EXPECT_EQ(second->asInteger(), 2);
  EXPECT_EQ(pos, 8);
}

// From pos 4 the record claims two fields but holds one; the read fails and pos is put back to 4,
// not left partway.
TEST(CodeReaderTest, FromCodePutsThePositionBackOnFailure) {
  const std::string body = "I=1;RE=2;a:I=5;";
  std::int64_t pos = 4;
  EXPECT_EQ(ErrorOf([&] { (void)TRpcValue::FromCode(body, pos); }), "ERpcInfo: END-MARK missing.");
  EXPECT_EQ(pos, 4);
}

// Null content is skipped up to its end mark: "X=anything;" is 11 bytes, and the result is
// nullptr.
TEST(CodeReaderTest, NullConsumesItsContent) {
  std::int64_t pos = 0;
  const std::string code = "X=anything;I=3;";
  EXPECT_EQ(ReadValueObject(code, pos), nullptr);
  EXPECT_EQ(pos, 11);
}

// Reading keeps null fields and repeated names; lookup by "A" returns field 0 ("a", value 5),
// while FieldName(2) still gives "A" and writing reproduces the code unchanged.
TEST(CodeReaderTest, RecordKeepsNullsAndRepeatedNames) {
  TRpcValue v;
  v.SetAsCode("RE=3;a:I=5;b:X=;A:I=6;");
  TRpcRecord* rec = v.asRecord();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->FieldCount(), 3);
  EXPECT_TRUE(rec->isNull(u"b"));
  // A repeated name (only code can make one) finds its first field.
  EXPECT_EQ(rec->asInteger(u"A"), 5);
  EXPECT_EQ(rec->FieldName(2), u"A");
  EXPECT_EQ(v.asCode(), "RE=3;a:I=5;b:X=;A:I=6;");
}

// A negative count and an empty count both give an empty container.
TEST(CodeReaderTest, CountsBelowZeroReadAsZero) {
  TRpcValue a;
  a.SetAsCode("AR=-3;");
  EXPECT_EQ(a.asArray()->Count(), 0);
  TRpcValue r;
  r.SetAsCode("RE=;");
  EXPECT_EQ(r.asRecord()->FieldCount(), 0);
}

// Every reader failure, in the order the checks are made.
TEST(CodeReaderTest, Errors) {
  // Reported positions are one past pos: "Q" read from pos 0 is "at 1", "XYZ" from pos 4 is "at
  // 5". A length that is not a number, is negative or overflows 64 bits reads as missing; a length
  // beyond the data reads as not enough data; a count of 999999999 fails when the members run out.
  struct Case {
    std::string code;
    std::int64_t pos;
    std::string error;
  };
  const Case cases[] = {
      {"I=1;", -1, "ERpcInfo: Starting position < 0 !?"},
      {"I=1;", 4, "ERpcInfo: Object type specifier not found."},
      {"abc", 0, "ERpcInfo: Object type specifier not found."},
      {"Q=1;", 0, "ERpcInfo: Unknown object type specifier at 1: Q"},
      {"I=1;XYZ=1;", 4, "ERpcInfo: Unknown object type specifier at 5: XYZ"},
      {"I=1", 0, "ERpcInfo: END-MARK missing."},
      {"T=", 0, "ERpcInfo: Not enough data to include type info."},
      {"T=3", 0, "ERpcInfo: String START-MARK missing."},
      {"T=x\"abc\";", 0, "ERpcInfo: Length value missing."},
      {"T=-2\"abc\";", 0, "ERpcInfo: Length value missing."},
      {"T=4\"abc\";", 0, "ERpcInfo: Not enough data."},
      {"T=4\"abc\";xx", 0, "ERpcInfo: String END-MARK missing."},
      {"T=3\"abc\"x", 0, "ERpcInfo: COMMAND END-MARK missing."},
      {"T=2000000000\"x\";", 0, "ERpcInfo: Not enough data."},
      {"T=99999999999999999999\"x\";", 0, "ERpcInfo: Length value missing."},
      {"I=abc;", 0, "EConvertError: 'abc' is not a valid integer value"},
      {"I=3000000000;", 0, "EConvertError: '3000000000' is not a valid integer value"},
      {"F=x;", 0, "EConvertError: 'x' is not a valid floating point value"},
      {"RE=x;", 0, "ERpcInfo: TRpcRecord.from_Code: Field Count missing."},
      {"RE=2;a:I=5;", 0, "ERpcInfo: END-MARK missing."},
      {"AR=x;", 0, "ERpcInfo: TRpcArray.from_Code: Field Count missing."},
      {"AR=999999999;", 0, "ERpcInfo: Object type specifier not found."},
      {"AR=2;I=1;", 0, "ERpcInfo: Object type specifier not found."},
      {"FC=f;AR=0;", 0, "ERpcInfo: Expected object type specifier not found."},
      {"FC=f;I=0;", 0, "ERpcInfo: End Mark not found."},
      {"FC=f;", 0, "ERpcInfo: No more data. Starting position beyond end-of-String."},
      {"FC=f;I=", 0, "ERpcInfo: Not enough data to include type info."},
      {"FC=f;XE=0;", 0, "ERpcInfo: Expected object type specifier not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Each case reads from its own copy of the start position.
    std::int64_t pos = c.pos;
    EXPECT_EQ(ErrorOf([&] { (void)ReadValueObject(c.code, pos); }), c.error);
  }
}

// ReadPlainElement checks, in order, a negative start, a start at the end, too few bytes for a
// tag, the byte after the tag not being '=', a different tag, and a missing end mark.
TEST(CodeReaderTest, ElementReaderChecksInOrder) {
  struct Case {
    std::string code;
    std::int64_t pos;
    std::string tag;
    std::string error;
  };
  const Case cases[] = {
      {"RE=1;", -1, "RE", "ERpcInfo: Starting position < 0 !?"},
      {"RE=1;", 5, "RE", "ERpcInfo: No more data. Starting position beyond end-of-String."},
      {"RE", 0, "RE", "ERpcInfo: Not enough data to include type info."},
      {"REX1;", 0, "RE", "ERpcInfo: End Mark not found."},
      {"AR=1;", 0, "RE", "ERpcInfo: Expected object type specifier not found."},
      {"RE=1", 0, "RE", "ERpcInfo: END-MARK missing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::int64_t pos = c.pos;
    EXPECT_EQ(ErrorOf([&] { (void)ReadPlainElement(c.code, pos, c.tag); }), c.error);
  }
}

// A whole-text read must consume every byte; the leftover "X" is refused and the holder stays
// null.
TEST(CodeReaderTest, WholeTextReadRefusesLeftovers) {
  TRpcValue v;
  EXPECT_EQ(ErrorOf([&] { v.SetAsCode("I=1;X"); }), "ERpcInfo: String contains more data than expected.");
  EXPECT_TRUE(v.isNull());
}

// from_Code into an object that already holds data throws, and the object writes the same code
// afterwards, so it was not changed.
TEST(CodeReaderTest, ReadingIntoObjectsWithDataIsRefused) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TRpcValueObject>()> make;
    std::string code;
    std::string error;
  };
  const Case cases[] = {
      {"holder", [] { auto v = std::make_unique<TRpcValue>(); v->SetAsInteger(1); return v; }, "I=2;",
       "ERpcInfo: Can not merge data. TRpcValue object is already in use."},
      {"record", [] { auto r = std::make_unique<TRpcRecord>(); r->SetAsInteger(u"a", 1); return r; }, "RE=0;",
       "ERpcInfo: Can not merge Record data. TRpcRecord object is already in use."},
      {"array", [] { auto a = std::make_unique<TRpcArray>(); a->SetAsInteger(0, 1); return a; }, "AR=0;",
       "ERpcInfo: Can not merge Arrays. TRpcArray is already in use."},
      {"call", [] { auto f = std::make_unique<TRpcFunctionInfo>(); f->SetAsInteger(u"a", 1); return f; }, "FC=;RE=0;",
       "ERpcInfo: Can not merge Function Calls. TRpcFunctionInfo is already in use."},
      {"dataset", [] { auto d = std::make_unique<TRpcDataSet>(); d->SetFieldType(u"a", ft_String); return d; },
       "DS=0;ROWS=0;", "ERpcInfo: Can not merge DataSet data. TRpcDataSet object is already in use."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = c.make();
    const std::string before = target->toCode();
    std::int64_t pos = 0;
    EXPECT_EQ(ErrorOf([&] { target->from_Code(c.code, pos); }), c.error);
    EXPECT_EQ(target->toCode(), before);
  }
}

// Each code fails after some members were already read; the container must still write as empty,
// so nothing partly read remains. The first letter picks the matching type.
TEST(CodeReaderTest, FailedReadsLeaveContainersEmpty) {
  const std::string bad[] = {"RE=2;a:I=5;b:I=x;", "AR=2;I=1;T=9\"x\";", "FC=go;RE=1;a:AR=1;Q=1;"};
  for (const std::string& code : bad) {
    SCOPED_TRACE(code);
    auto target = ObjectFromType(code[0] == 'R' ? rpc_Record : code[0] == 'A' ? rpc_Array : rpc_Function);
    std::int64_t pos = 0;
    EXPECT_NE(ErrorOf([&] { target->from_Code(code, pos); }), "no error");
    const std::string empty = code[0] == 'R' ? "RE=0;" : code[0] == 'A' ? "AR=0;" : "FC=;RE=0;";
    EXPECT_EQ(target->toCode(), empty);
  }
}

// A million nested arrays exceed the 512-level limit and are refused with an error rather than
// read.
TEST(CodeReaderTest, NestingIsBounded) {
  std::string deep;
  for (int i = 0; i < 1000000; ++i) deep += "AR=1;";
  deep += "I=1;";
  std::int64_t pos = 0;
  EXPECT_EQ(ErrorOf([&] { (void)ReadValueObject(deep, pos); }),
            "ERpcInfo: Nesting too deep: more than 512 levels.");

  // 512 levels are fine, and such a tree copies and is destroyed safely.
  std::string ok;
  // 511 nested arrays plus the innermost integer make 512 levels, the most accepted; the tree must
  // read, copy, write back the same code, and be destroyed at scope end.
  for (int i = 0; i < 511; ++i) ok += "AR=1;";
  ok += "I=7;";
  pos = 0;
  auto tree = ReadValueObject(ok, pos);
  ASSERT_NE(tree, nullptr);
  auto copy = tree->copyOf();
  EXPECT_EQ(copy->toCode(), ok);
}

TEST(CodeWriterTest, FieldFailuresNameTheirPlace) {
  // A date-time that has no text form fails inside the containers.
  TRpcRecord rec;
  rec.SetAsInteger(u"ok", 1);
  // A NaN date-time has no text form, so writing fails; the message names the record field (fld#1)
  // before the array index (idx#1), outermost first.
  rec.NewArray(u"list")->SetAsDateTime(1, std::numeric_limits<double>::quiet_NaN());
  const std::string error = ErrorOf([&] { (void)rec.toCode(); });
  // rfind with start 0 returning 0 checks that the error begins with this prefix.
  EXPECT_EQ(error.rfind("ERpcInfo: fld#1 ERpcInfo: idx#1 EConvertError: ", 0), 0u) << error;
}

// rpc_Null gives nullptr, rpc_Variant gives a null TRpcValue, and type numbers 1 to 19 give the
// classes in names order, each reporting its own number.
TEST(ObjectFromTypeTest, MakesEveryType) {
  EXPECT_EQ(ObjectFromType(rpc_Null), nullptr);
  auto variant = ObjectFromType(rpc_Variant);
  EXPECT_STREQ(variant->ClassName(), "TRpcValue");
  EXPECT_TRUE(static_cast<TRpcValue*>(variant.get())->isNull());
  const char* names[] = {nullptr, "TRpcVariableName", "TRpcFunctionInfo", "TRpcExceptionValue",
                         "TRpcArray", "TRpcRecord", "TRpcDataSet", "TRpcTextValue", "TRpcStringValue",
                         "TRpcWideStringValue", "TRpcBooleanValue", "TRpcIntegerValue", "TRpcCardinalValue",
                         "TRpcLargeIntValue", "TRpcFloatValue", "TRpcCurrencyValue", "TRpcDateTimeValue",
                         "TRpcByteStream", "TRpcOIDValue", "TRpcByteArray"};
  for (int t = 1; t < 20; ++t) {
    SCOPED_TRACE(t);
    auto o = ObjectFromType(t);
    EXPECT_STREQ(o->ClassName(), names[t]);
    EXPECT_EQ(o->GetType(), t);
  }
  // Numbers outside the range, such as -1 and 21, throw instead of returning an object.
  for (int t : {-1, 21}) {
    EXPECT_EQ(ErrorOf([&] { (void)ObjectFromType(t); }),
              "ERpcInfo: Unsupported object type in function ObjectFromType.");
  }
}

}  // namespace
}  // namespace vorn
