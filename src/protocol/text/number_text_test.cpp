/*
 * Tests the number text conversions for booleans, integers, floats and currency, in both the
 * UTF-16 text form and the byte form, and checks each failure by its exact EConvertError message.
 * Float writing is checked on fixed cases and against a 15-digit fixed-precision reference on
 * random values. Short decimals are read back and compared bit for bit with std::from_chars. One
 * test switches the C locale to a comma-decimal one to show that output and short-decimal input do
 * not follow it. Currency values are integers in ten-thousandths, so 125000 is 12.5.
 */
#include <clocale>
#include <cmath>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"

namespace vorn {
namespace {

// Gives the byte form of a text, used both as input to the Bytes* calls and to build expected
// messages as std::string.
std::string Narrow(const std::u16string& s) { return Utf8FromUtf16(s); }

// Returns the what() of an EConvertError thrown by f, or a marker string if f returns normally, so
// a missing error shows up as a readable mismatch rather than a pass; any other exception type
// escapes and fails the test.
template <class F>
std::string ConvertErrorOf(F&& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "<no EConvertError>";
}

// Only the empty text and "0", "F", "N", "FALSE" and "NO" in any ASCII case are false; a leading
// blank, "00", a longer word and a non-ASCII letter all count as true, since only a to z are
// folded before matching.
TEST(BooleanText, FalseOnlyForTheFixedWords) {
  struct Case {
    std::u16string text;
    bool expected;
  };
  const Case cases[] = {
      {u"", false},   {u"0", false},     {u"F", false},     {u"f", false},   {u"N", false},
      {u"no", false}, {u"False", false}, {u"FALSE", false}, {u"nO", false},  {u"1", true},
      {u"T", true},   {u"yes", true},    {u"TRUE", true},   {u"2", true},    {u" 0", true},
      {u"00", true},  {u"FALSEX", true}, {u"OFF", true},    {u"\u0131", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(TextToBoolean(c.text), c.expected);
    EXPECT_EQ(BytesToBoolean(Utf8FromUtf16(c.text)), c.expected);
  }
}

// The minimum int64 is written with its full magnitude, and the Append forms add to what is
// already in the string with no separator, so "-7" and the maximum uint64 run together.
TEST(IntegerText, WritesPlainDecimal) {
  EXPECT_EQ(IntToText(0), u"0");
  EXPECT_EQ(IntToText(-42), u"-42");
  EXPECT_EQ(IntToText(std::numeric_limits<std::int64_t>::min()), u"-9223372036854775808");
  EXPECT_EQ(UIntToText(4294967295u), u"4294967295");
  std::string out = "I=";
  AppendIntText(out, -7);
  AppendUIntText(out, 18446744073709551615u);
  EXPECT_EQ(out, "I=-718446744073709551615");
}

// fits32 marks values inside the int32 range; the others must still read as int64 but throw from
// the Int32 forms, just one past each int32 bound.
TEST(IntegerText, ParsesSignedDecimalWithinRange) {
  struct Case {
    std::u16string text;
    std::int64_t value;
    bool fits32;
  };
  const Case cases[] = {
      {u"12", 12, true},
      {u"-12", -12, true},
      {u"+12", 12, true},
      {u"007", 7, true},
      {u" 12 ", 12, true},
      {u"2147483647", 2147483647, true},
      {u"-2147483648", -2147483648LL, true},
      {u"2147483648", 2147483648LL, false},
      {u"-2147483649", -2147483649LL, false},
      {u"9223372036854775807", std::numeric_limits<std::int64_t>::max(), false},
      {u"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(TextToInt64(c.text), c.value);
    EXPECT_EQ(BytesToInt64(Narrow(c.text)), c.value);
    if (c.fits32) {
      EXPECT_EQ(TextToInt32(c.text), c.value);
      EXPECT_EQ(BytesToInt32(Narrow(c.text)), c.value);
    } else {
      // The message quotes the text exactly as given, so surrounding blanks or signs stay inside
      // the quotes.
      EXPECT_EQ(ConvertErrorOf([&] { (void)TextToInt32(c.text); }),
                "'" + Narrow(c.text) + "' is not a valid integer value");
    }
  }
}

TEST(IntegerText, RejectsNonNumbersWithTheTextQuoted) {
  // A fractional point, an exponent, hex, a fullwidth digit and values one past either int64 bound
  // are all integer failures, and TryTextToInt64 reports them as false instead of throwing.
  const std::u16string bad[] = {u"",   u"abc", u"-",   u"1.5",  u"1e3", u"12a", u"1 2",
                                u"--1", u"0x10", u"\uFF11", u"9223372036854775808",
                                u"-9223372036854775809", u"99999999999999999999999"};
  for (const std::u16string& text : bad) {
    SCOPED_TRACE(Narrow(text));
    const std::string message = "'" + Narrow(text) + "' is not a valid integer value";
    EXPECT_EQ(ConvertErrorOf([&] { (void)TextToInt64(text); }), message);
    EXPECT_EQ(ConvertErrorOf([&] { (void)TextToInt32(text); }), message);
    std::int64_t v;
    EXPECT_FALSE(TryTextToInt64(text, &v));
  }
  // The byte form quotes the bytes one character per byte, as the code holds them.
  EXPECT_EQ(ConvertErrorOf([] { (void)BytesToInt32("\xC4\x90"); }),
            "'\xC3\x84\xC2\x90' is not a valid integer value");
}

// Plain form is used while the first digit's power n = exp10 + 1 lies in -3..15; outside that the
// writer switches to a mantissa, 'E' and an unpadded exponent with no '+'. Negative zero prints as
// "0" because the zero check ignores the sign.
TEST(FloatText, WritesGeneralFormatWith15Digits) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {0.5, "0.5"},
      {100, "100"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-2.5, "-2.5"},
      {0.0001, "0.0001"},         // n = -3: still plain
      {0.00012345, "0.00012345"},  // n = -3
      {0.00001, "1E-5"},           // n = -4
      {-0.000015, "-1.5E-5"},
      {123456789012345.0, "123456789012345"},  // n = 15
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},                          // n = 16
      {1234567890123456.0, "1.23456789012346E15"},
      {9999999999999999.0, "1E16"},            // rounding carries into a new digit
      {1e20, "1E20"},
      {1.5e20, "1.5E20"},
      {-1.5e20, "-1.5E20"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {45296.99, "45296.99"},
      {123.456, "123.456"},
      {1e14, "100000000000000"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Narrow(FloatToText(c.value)), c.text);
    std::string out = "F=";
    AppendFloatText(out, c.value);
    EXPECT_EQ(out, std::string("F=") + c.text);
  }
}

TEST(FloatText, WritesTheSameUnderACommaDecimalLocale) {
  // The locale name is copied into a std::string at once, because a later setlocale call may
  // overwrite the buffer the returned pointer refers to.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  // glibc's names first, then the Windows C runtime's.
  const char* names[] = {"vi_VN.UTF-8", "vi_VN.utf8", "de_DE.UTF-8", "fr_FR.UTF-8",
                         "Vietnamese_Vietnam.1258", "German_Germany.1252", "vi-VN", "de-DE"};
  const char* chosen = nullptr;
  for (const char* name : names) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  // scripts/install-deps.sh makes vi_VN.UTF-8, so the test command always has one.
  ASSERT_NE(chosen, nullptr) << "no comma-decimal locale installed (localedef -i vi_VN -f UTF-8 vi_VN.UTF-8)";
  // The writer emits '.' whatever the current locale's decimal separator is.
  EXPECT_EQ(FloatToText(0.1), u"0.1");
  EXPECT_EQ(FloatToText(-1234.5), u"-1234.5");
  EXPECT_EQ(FloatToText(1e-5), u"1E-5");
  EXPECT_EQ(FloatToText(1e20), u"1E20");
  EXPECT_EQ(CurrencyToText(125000), u"12.5");
  // "2.25" is taken by the short-decimal path, which accepts only '.', before the machine
  // separator is ever consulted.
  EXPECT_EQ(TextToFloat(u"2.25"), 2.25);
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(FloatText, ParsesDecimalAndExponentForms) {
  struct Case {
    std::u16string text;
    double value;
  };
  // "1e-400" underflows to zero instead of failing, while a 30-digit integer is too long for the
  // fast path and goes to from_chars.
  const Case cases[] = {
      {u"0", 0},          {u"12", 12},          {u"-12.5", -12.5},    {u"+0.25", 0.25},
      {u".5", 0.5},       {u"5.", 5},           {u"1E20", 1e20},      {u"1.5e-5", 1.5e-5},
      {u"2E+3", 2000},    {u" 3.5 ", 3.5},      {u"0.1", 0.1},        {u"1e-400", 0},
      {u"1e-99999999999", 0},  // an exponent longer than any int
      {u"123456789012345678901234567890", 1.2345678901234568e29},
      {u"4.94065645841247E-324", 5e-324},
      {u"INF", std::numeric_limits<double>::infinity()},
      {u"-inf", -std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(TextToFloat(c.text), c.value);
    EXPECT_EQ(BytesToFloat(Narrow(c.text)), c.value);
  }
  EXPECT_TRUE(std::isnan(TextToFloat(u"NAN")));
  // "-0" must keep its sign bit; EXPECT_EQ alone cannot show that, because 0.0 == -0.0.
  EXPECT_TRUE(std::signbit(TextToFloat(u"-0")));
}

TEST(FloatText, RejectsNonNumbers) {
  // "1e999" overflows and fails, and "infinity" is rejected because only the exact words INF and
  // NAN, with an optional sign, are special.
  const std::u16string bad[] = {u"",    u"abc", u"-",     u".",   u"1e",   u"1e+",  u"1.2.3",
                                u"1 2", u"e5",  u"0x1p3", u"1e999", u"--1", u"1,5,", u"infinity",
                                u"1e99999999999"};
  for (const std::u16string& text : bad) {
    SCOPED_TRACE(Narrow(text));
    const std::string message = "'" + Narrow(text) + "' is not a valid floating point value";
    EXPECT_EQ(ConvertErrorOf([&] { (void)TextToFloat(text); }), message);
    EXPECT_EQ(ConvertErrorOf([&] { (void)BytesToFloat(Narrow(text)); }), message);
  }
}

// Short decimals (what the writer produces) are read without the library;
// they must come out bit for bit as the library's correctly rounded read.
TEST(FloatText, ReadsShortDecimalsExactlyAsTheLibrary) {
  // The fixed seed makes any failure repeat. Up to 17 digits and exponents of ±26 mean some texts
  // fall outside the fast path (more than 15 digits or a total power beyond 22), so both paths are
  // compared with the library.
  std::mt19937_64 rng(20240106);
  std::uniform_int_distribution<int> length(1, 17);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> exponent(-26, 26);
  for (int i = 0; i < 100000; ++i) {
    const int n = length(rng);
    std::string text = i % 3 == 0 ? "-" : "";
    std::string plain;  // the same number without sign and point, for the library
    // When point equals n the loop never reaches it and no point is written; every fifth text also
    // omits the point.
    const int point = std::uniform_int_distribution<int>(0, n)(rng);
    for (int d = 0; d < n; ++d) {
      if (d == point && i % 5 != 0) text += '.';
      const char c = static_cast<char>('0' + digit(rng));
      text += c;
      plain += c;
    }
    // Fraction digits count as negative powers: n = 5, point = 2 gives "12.345", plain "12345" and
    // scale -3.
    int scale = (i % 5 != 0 && point < n) ? point - n : 0;
    if (i % 2 == 1) {
      const int e = exponent(rng);
      text += (i % 4 == 1 ? "E" : "e") + std::to_string(e);
      scale += e;
    }
    SCOPED_TRACE(text);
    const std::string reference_text = plain + "e" + std::to_string(scale);
    double expected = 0;
    std::from_chars(reference_text.data(), reference_text.data() + reference_text.size(), expected);
    if (text[0] == '-') expected = -expected;
    const double got = BytesToFloat(text);
    // memcmp compares the bits, so a zero with the wrong sign counts as a mismatch even though the
    // values compare equal.
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " vs " << expected;
  }
}

TEST(FloatText, RoundTripsEveryValueWithin15Digits) {
  const double values[] = {0.1, 1.0 / 7, 12345.678901234, -9.87654321e-100, 6.02214076e23,
                           2.2250738585072014e-308};
  for (double v : values) {
    SCOPED_TRACE(v);
    // Fifteen digits cannot hold every double, so the value comes back only within a relative
    // 1e-14, but writing the read-back value again must give the same text.
    const double back = TextToFloat(FloatToText(v));
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14);
    EXPECT_EQ(FloatToText(back), FloatToText(v));
  }
}

// Reference: the value rounded to 15 digits by a fixed-precision conversion,
// trailing zeros dropped, as "digits" and the exponent of the first digit.
std::pair<std::string, int> Reference15(double v) {
  char buf[64];
  // Precision 14 after the point gives 15 significant digits; the sign is dropped because only
  // digits and exponent are compared.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);
  const std::size_t e = s.find('e');
  // Joins the first digit with the fraction, skipping the point that follows it.
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return {digits, std::stoi(s.substr(e + 1))};
}

TEST(FloatText, AgreesWithFixedPrecisionRoundingOnRandomValues) {
  std::mt19937_64 rng(20240105);
  std::uniform_int_distribution<std::uint64_t> bits;
  std::uniform_int_distribution<int> digits(1, 17);
  // Three sources of values: raw bit patterns (non-finite values and zero are skipped),
  // sixteen-digit decimals ending in 5, and short decimals with their next-up neighbours.
  for (int i = 0; i < 200000; ++i) {
    double v;
    if (i % 2 == 0) {
      const std::uint64_t b = bits(rng);
      std::memcpy(&v, &b, sizeof v);
      if (!std::isfinite(v) || v == 0) continue;
    } else if (i % 4 == 3) {
      // Sixteen digits ending in 5: the doubles nearest a 15-digit half.
      const std::string text = std::to_string(100000000000000ULL + bits(rng) % 900000000000000ULL) +
                               "5e" + std::to_string(digits(rng) - 24);
      std::from_chars(text.data(), text.data() + text.size(), v);
    } else {
      // Short decimals and their near neighbours.
      v = static_cast<double>(bits(rng) % 100000000000000000ULL) / std::pow(10.0, digits(rng));
      if (i % 4 == 1) v = std::nextafter(v, 1e300);
      if (v == 0) continue;
    }
    const auto [ref_digits, ref_exp] = Reference15(v);
    // Re-read our text and compare its 15-digit rounding with the reference.
    const std::u16string text = FloatToText(v);
    const auto [got_digits, got_exp] = Reference15(TextToFloat(text));
    // Compares the 15-digit rounding of the re-read text with that of the value, not the two
    // texts, so equal roundings spelled differently still pass.
    if (got_digits != ref_digits || got_exp != ref_exp) {
      ADD_FAILURE() << "value " << v << " written " << Narrow(text) << ", expected digits "
                    << ref_digits << "e" << ref_exp;
      // Stops at the first mismatch so that one fault does not flood the output.
      break;
    }
  }
}

// The fraction loses its trailing zeros and the point disappears when it is zero; both int64
// extremes are written, and every written text must read back to the same value.
TEST(CurrencyText, WritesPlainWithAtMostFourFractionDigits) {
  struct Case {
    std::int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {125000, "12.5"},
      {1000000, "100"},
      {1, "0.0001"},
      {-1, "-0.0001"},
      {-125000, "-12.5"},
      {123456789, "12345.6789"},
      {10, "0.001"},
      {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
      {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Narrow(CurrencyToText(c.value)), c.text);
    std::string out;
    AppendCurrencyText(out, c.value);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(TextToCurrency(CurrencyToText(c.value)), c.value);
  }
}

// Halves go to the even neighbour: "1.23455" is 12345.5 ten-thousandths and rounds up because
// 12345 is odd, "0.00015" gives 2 and "0.00005" gives 0, while any non-zero digit after the 5
// forces rounding up.
TEST(CurrencyText, ParsesExactlyAndRoundsHalvesToEven) {
  struct Case {
    std::u16string text;
    std::int64_t value;
  };
  const Case cases[] = {
      {u"12.5", 125000},
      {u"100", 1000000},
      {u"-0.0001", -1},
      {u"1.23455", 12346},   // half, odd neighbour below: up
      {u"1.23445", 12344},   // half, even neighbour below: stays
      {u"1.234450001", 12345},
      {u"0.00005", 0},
      {u"0.00015", 2},
      {u"-0.00015", -2},
      {u"0.000049999", 0},
      {u"1.5E2", 1500000},
      {u"1E-4", 1},
      {u"5E-5", 0},
      {u"0.1", 1000},        // exact, though 0.1 has no exact binary form
      {u"0e50", 0},
      {u"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
      {u"-922337203685477.5808", std::numeric_limits<std::int64_t>::min()},
      {u"0.00000000000000000000000000000000000000000000001", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(TextToCurrency(c.text), c.value);
    EXPECT_EQ(BytesToCurrency(Narrow(c.text)), c.value);
  }
}

TEST(CurrencyText, RejectsNonNumbersAndOutOfRange) {
  // "922337203685477.5808" is one past the positive limit, though the negative form is accepted;
  // "1e20" needs 25 integer digits once scaled, over the 19 allowed; INF and NAN have no currency
  // form. Currency failures reuse the floating point message.
  const std::u16string bad[] = {u"", u"x", u"1.2.3", u"922337203685477.5808", u"1e20", u"INF", u"NAN"};
  for (const std::u16string& text : bad) {
    SCOPED_TRACE(Narrow(text));
    EXPECT_EQ(ConvertErrorOf([&] { (void)TextToCurrency(text); }),
              "'" + Narrow(text) + "' is not a valid floating point value");
  }
}

}  // namespace
}  // namespace vorn
