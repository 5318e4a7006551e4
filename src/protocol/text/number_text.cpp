#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "protocol/text/decimal_scan.h"
#include "protocol/text/decimal_separator.h"
#include "protocol/text/digit_pairs.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"

namespace vorn {

using text_internal::DecimalNumber;
using text_internal::kDigitPairs;
using text_internal::MachineDecimalSeparator;
using text_internal::ScanDecimal;
using text_internal::ScanInt64;
using text_internal::TrimBlanks;

namespace {

std::u16string Quoted(std::u16string_view text, const char* tail) {
  std::u16string message;
  message.reserve(text.size() + 40);
  message.push_back(u'\'');
  message.append(text);
  message.push_back(u'\'');
  for (const char* p = tail; *p != '\0'; ++p) message.push_back(static_cast<unsigned char>(*p));
  return message;
}

constexpr const char* kNotInteger = " is not a valid integer value";
constexpr const char* kNotFloat = " is not a valid floating point value";

[[noreturn]] void ThrowNotInteger(std::u16string_view text) {
  throw EConvertError(Quoted(text, kNotInteger));
}
[[noreturn]] void ThrowNotInteger(std::string_view bytes) {
  throw EConvertError(Quoted(BytesToRpcString(bytes), kNotInteger));
}
[[noreturn]] void ThrowNotFloat(std::u16string_view text) {
  throw EConvertError(Quoted(text, kNotFloat));
}
[[noreturn]] void ThrowNotFloat(std::string_view bytes) {
  throw EConvertError(Quoted(BytesToRpcString(bytes), kNotFloat));
}

template <class C>
bool EqualsUpperAscii(std::basic_string_view<C> s, std::string_view upper) {
  if (s.size() != upper.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    C c = s[i];
    if (c >= C('a') && c <= C('z')) c = static_cast<C>(c - C('a') + C('A'));
    if (c != static_cast<C>(upper[i])) return false;
  }
  return true;
}

template <class C>
bool BooleanOf(std::basic_string_view<C> s) {
  if (s.empty()) return false;
  if (s.size() > 5) return true;
  for (std::string_view f : {"0", "F", "N", "FALSE", "NO"}) {
    if (EqualsUpperAscii(s, f)) return false;
  }
  return true;
}

template <class C>
std::int32_t Int32Of(std::basic_string_view<C> s) {
  std::int64_t v;
  if (!ScanInt64(s, &v) || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    ThrowNotInteger(s);
  }
  return static_cast<std::int32_t>(v);
}

template <class C>
std::int64_t Int64Of(std::basic_string_view<C> s) {
  std::int64_t v;
  if (!ScanInt64(s, &v)) ThrowNotInteger(s);
  return v;
}

// Writes `value` in decimal backwards ending at `end`; returns the start.
char* UnsignedDigits(std::uint64_t value, char* end) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// A float's 15-digit rounding is handed from the digit makers to the layout
// in a buffer of kDigitBytes: the significant digits first, then '0' up to
// its end, so that the layout copies fixed-size blocks (one or two moves)
// instead of counting bytes, and an integer's zeros are already there.
constexpr int kDigitBytes = 32;
static_assert(1 + kDigitBytes <= kMaxNumberTextBytes, "the layout may write a sign and 32 bytes");

void SlowDigits(double value, char* digits, int* count_out, int* exp10_out);
char* LayOutFloat(bool negative, const char* digits, int count, int exp10, char* out);

// The eight digits of `value` (< 10^8), with leading zeros, at `out`.
void PutEightDigits(std::uint32_t value, char* out) {
  const std::uint32_t high = value / 10000;
  const std::uint32_t low = value % 10000;
  std::memcpy(out, kDigitPairs + high / 100 * 2, 2);
  std::memcpy(out + 2, kDigitPairs + high % 100 * 2, 2);
  std::memcpy(out + 4, kDigitPairs + low / 100 * 2, 2);
  std::memcpy(out + 6, kDigitPairs + low % 100 * 2, 2);
}

// The index of the last byte of the 8 at `p` that is not '0', or -1.
int LastNonZeroDigit(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  word ^= 0x3030303030303030ULL;
  if (word == 0) return -1;
  if constexpr (std::endian::native == std::endian::little) {
    return (63 - std::countl_zero(word)) / 8;
  } else {
    return 7 - std::countr_zero(word) / 8;
  }
}

// 10^k for k = -8 .. 15, at kPow10Around[k + 8].
constexpr double kPow10Around[] = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1,
                                   1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common case without the library: scale `a` (> 0) by an exact power of
// ten to 15 integer digits. The product is rounded once, and every
// half-integer below 10^15 is a double, so rounding never carries the
// product across a half: its whole part rounds exactly as the exact value
// does, unless the product is that half itself. Returns false for such
// halves, for values outside 1e-8..1e15 and for the rare estimate of the
// decimal exponent that misses; the library then decides.
bool Round15Fast(double a, char* digits, int* count, int* exp10) {
  if (!(a >= 1e-8 && a < 1e15)) return false;
  // a lies in [2^(e-1), 2^e), so 10^(n-1) <= a < 10^n for n one of two
  // neighbours; 1233/4096 is log10(2) closely enough for |e| < 60.
  const int e = static_cast<int>((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7FF) - 1022;
  int n = ((e * 1233) >> 12) + 1;
  n -= a < kPow10Around[n - 1 + 8];
  if (n < -7) return false;
  const double p = a * kPow10[15 - n];
  if (!(p >= 1e14 && p < 1e15)) return false;
  const auto whole = static_cast<std::int64_t>(p);
  const double fraction = p - static_cast<double>(whole);
  if (fraction == 0.5) return false;
  std::uint64_t m = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  if (m == 1000000000000000ULL) {
    m = 100000000000000ULL;
    ++n;
  }
  // 16 digits, the first a leading zero, written two at a time into `buf`
  // so that digits = buf + 1.
  char* buf = digits - 1;
  PutEightDigits(static_cast<std::uint32_t>(m / 100000000), buf);
  PutEightDigits(static_cast<std::uint32_t>(m % 100000000), buf + 8);
  std::memset(buf + 16, '0', kDigitBytes + 1 - 16);
  const int last = LastNonZeroDigit(buf + 8);
  *count = last >= 0 ? 8 + last : LastNonZeroDigit(buf);  // buf[1] is never '0'
  *exp10 = n - 1;
  return true;
}

// Float text into `buf` (kMaxNumberTextBytes); returns the end.
char* FormatFloat(double value, char* buf) {
  char* out = buf;
  if (std::isnan(value)) {
    std::memcpy(out, "NAN", 3);
    return out + 3;
  }
  if (std::isinf(value)) {
    if (value < 0) *out++ = '-';
    std::memcpy(out, "INF", 3);
    return out + 3;
  }
  if (value == 0) {
    *out++ = '0';
    return out;
  }
  char space[kDigitBytes + 1];
  char* digits = space + 1;  // Round15Fast writes a leading zero before it
  int count = 0;
  int exp10 = 0;
  if (!Round15Fast(std::fabs(value), digits, &count, &exp10)) {
    SlowDigits(value, digits, &count, &exp10);
    while (count > 1 && digits[count - 1] == '0') --count;
    std::memset(digits + count, '0', kDigitBytes - count);
  }
  return LayOutFloat(value < 0, digits, count, exp10, out);
}

// The 15-digit rounding of `value` as digits (at most 20 written) and the
// decimal exponent of the first one, through the library's conversions.
void SlowDigits(double value, char* digits, int* count_out, int* exp10_out) {
  // The shortest text that reads back as `value` is, whenever it has at
  // most 15 digits, exactly `value` rounded to 15 digits (a double's
  // half-ulp is below half a unit of the 15th digit), and far cheaper than
  // a fixed-precision conversion. Subnormals carry fewer bits, so they
  // take the fixed-precision path.
  char sci[40];
  auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  char* sci_end = res.ptr;
  int count = 0;
  const char* p = sci;
  if (*p == '-') ++p;
  for (; p < sci_end && *p != 'e'; ++p) {
    if (*p == '.') continue;
    if (count < 20) digits[count] = *p;
    ++count;
  }
  int exp10 = 0;
  std::from_chars(p + 1 + (p[1] == '+'), sci_end, exp10);
  if (count > 15 && std::isnormal(value)) {
    // |value - shortest| is below 0.111 units of the 15th digit
    // (10^15 * 2^-53), so when the 16th and 17th digits stay clear of a half
    // the shortest digits round exactly as the value does.
    const int tail = (digits[15] - '0') * 10 + (count > 16 ? digits[16] - '0' : 0);
    if (tail <= 38 || tail >= 62) {
      count = 15;
      if (tail >= 62) {
        int i = 14;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
          ++digits[i];
        } else {
          digits[0] = '1';  // 999...9 became 1000...0
          ++exp10;
        }
      }
    }
  }
  if (count > 15 || !std::isnormal(value)) {
    res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
    sci_end = res.ptr;
    count = 0;
    p = sci;
    if (*p == '-') ++p;
    for (; p < sci_end && *p != 'e'; ++p) {
      if (*p != '.') digits[count++] = *p;
    }
    exp10 = 0;
    std::from_chars(p + 1 + (p[1] == '+'), sci_end, exp10);
  }
  *count_out = count;
  *exp10_out = exp10;
}

// Writes digits d1d2...dcount (1 to 15 of them, no trailing zeros; '0' after
// them to the end of the kDigitBytes buffer) with value 0.d1d2... x
// 10^(exp10+1) in plain or scientific form; returns the end. Writes up to
// 32 bytes past `out` in the plain forms, whatever the text's length.
char* LayOutFloat(bool negative, const char* digits, int count, int exp10, char* out) {
  if (negative) *out++ = '-';
  const int n = exp10 + 1;  // value = 0.d1d2... x 10^n
  if (n >= 1 && n <= 15) {
    std::memcpy(out, digits, 16);  // the whole part, zeros included
    if (count <= n) return out + n;
    out[n] = '.';
    std::memcpy(out + n + 1, digits + n, 16);
    return out + count + 1;
  }
  if (n >= -3 && n <= 0) {
    std::memcpy(out, "0.000", 5);
    out += 2 - n;
    std::memcpy(out, digits, 16);
    return out + count;
  }
  *out++ = digits[0];
  if (count > 1) {
    *out++ = '.';
    std::memcpy(out, digits + 1, 16);
    out += count - 1;
  }
  *out++ = 'E';
  int e = n - 1;
  if (e < 0) {
    *out++ = '-';
    e = -e;
  }
  char tmp[8];
  char* start = UnsignedDigits(static_cast<std::uint64_t>(e), tmp + sizeof tmp);
  std::memcpy(out, start, tmp + sizeof tmp - start);
  return out + (tmp + sizeof tmp - start);
}

template <class C>
bool IsSpecialFloat(std::basic_string_view<C> s, double* value) {
  bool negative = false;
  std::basic_string_view<C> body = s;
  if (!body.empty() && (body.front() == C('-') || body.front() == C('+'))) {
    negative = body.front() == C('-');
    body.remove_prefix(1);
  }
  if (EqualsUpperAscii(body, "INF")) {
    *value = negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    return true;
  }
  if (EqualsUpperAscii(body, "NAN")) {
    *value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

// The texts the float writer produces, and most others: an optional "-", at
// most 15 digits around an optional ".", an optional short exponent, and a
// total power of ten within 10^22. The digits then form an integer below
// 2^53 and the power is a double exactly, so one multiplication or division
// rounds correctly, as the general parse would (Clinger's fast path).
// Returns false for anything else, which the general parse then decides.
template <class C>
bool ParseShortDecimal(std::basic_string_view<C> s, double* value) {
  const std::size_t size = s.size();
  std::size_t i = 0;
  const bool negative = size > 0 && s[0] == C('-');
  if (negative) ++i;
  std::uint64_t mantissa = 0;
  int digits = 0;
  int scale = 0;
  for (; i < size && text_internal::IsDigit(s[i]); ++i, ++digits) {
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(s[i] - C('0'));
  }
  if (i < size && s[i] == C('.')) {
    for (++i; i < size && text_internal::IsDigit(s[i]); ++i, ++digits, --scale) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(s[i] - C('0'));
    }
  }
  if (digits == 0 || digits > 15) return false;
  if (i < size && (s[i] == C('E') || s[i] == C('e'))) {
    ++i;
    const bool exp_negative = i < size && s[i] == C('-');
    if (i < size && (s[i] == C('-') || s[i] == C('+'))) ++i;
    int exponent = 0;
    int exp_digits = 0;
    for (; i < size && text_internal::IsDigit(s[i]); ++i, ++exp_digits) {
      // Past three digits the text is not ours to read anyway; stop adding
      // before a long exponent overflows.
      if (exp_digits < 3) exponent = exponent * 10 + static_cast<int>(s[i] - C('0'));
    }
    if (exp_digits == 0 || exp_digits > 3) return false;
    scale += exp_negative ? -exponent : exponent;
  }
  if (i != size || scale < -22 || scale > 22) return false;
  double result = static_cast<double>(mantissa);
  result = scale < 0 ? result / kPow10[-scale] : result * kPow10[scale];
  *value = negative ? -result : result;
  return true;
}

template <class C>
bool ParseFloat(std::basic_string_view<C> s, double* value) {
  if (ParseShortDecimal(s, value)) return true;
  const C alt_point = static_cast<C>(MachineDecimalSeparator());
  DecimalNumber number;
  s = TrimBlanks(s);
  if (!ScanDecimal(s, alt_point, &number)) return IsSpecialFloat(s, value);
  if (number.digit_count == 0) {
    *value = number.negative ? -0.0 : 0.0;
    return true;
  }
  // The text is known to be a plain decimal number now; hand it to the
  // locale-free, correctly rounding from_chars in its own spelling.
  char small[128];
  std::string large;
  char* buf = small;
  if (s.size() > sizeof small) {
    large.resize(s.size());
    buf = large.data();
  }
  std::size_t len = 0;
  for (C c : s) {
    if (c == C('+') && len == 0) continue;
    buf[len++] = (c == alt_point) ? '.' : static_cast<char>(c);
  }
  double result = 0;
  auto res = std::from_chars(buf, buf + len, result, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Too small for a double reads as zero; too large is not a number we
    // can hold.
    if (number.exponent + number.digit_count < 0) {
      *value = number.negative ? -0.0 : 0.0;
      return true;
    }
    return false;
  }
  if (res.ec != std::errc() || res.ptr != buf + len) return false;
  *value = result;
  return true;
}

template <class C>
double FloatOf(std::basic_string_view<C> s) {
  double v;
  if (!ParseFloat(s, &v)) ThrowNotFloat(s);
  return v;
}

char* FormatCurrency(std::int64_t value, char* buf) {
  char* out = buf;
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  char tmp[24];
  char* start = UnsignedDigits(magnitude / 10000, tmp + sizeof tmp);
  std::memcpy(out, start, tmp + sizeof tmp - start);
  out += tmp + sizeof tmp - start;
  unsigned fraction = static_cast<unsigned>(magnitude % 10000);
  if (fraction != 0) {
    *out++ = '.';
    char f[4] = {static_cast<char>('0' + fraction / 1000), static_cast<char>('0' + fraction / 100 % 10),
                 static_cast<char>('0' + fraction / 10 % 10), static_cast<char>('0' + fraction % 10)};
    int n = 4;
    while (f[n - 1] == '0') --n;
    std::memcpy(out, f, n);
    out += n;
  }
  return out;
}

// Exact decimal to ten-thousandths, halves to the even neighbour, so that
// "0.00005" and "1.23455" come out as a person counting money expects
// rather than as their binary approximations would.
template <class C>
bool ParseCurrency(std::basic_string_view<C> s, std::int64_t* value) {
  DecimalNumber number;
  if (!ScanDecimal(s, static_cast<C>(MachineDecimalSeparator()), &number)) return false;
  if (number.digit_count == 0) {
    *value = 0;
    return true;
  }
  const std::int64_t shift = number.exponent + 4;  // scaled = digits x 10^shift
  const std::int64_t kept = number.digit_count + shift;  // digits left of the point once scaled
  if (kept > 19) return false;
  std::uint64_t magnitude = 0;
  int i = 0;
  for (; i < number.digit_count && i < kept; ++i) magnitude = magnitude * 10 + (number.digits[i] - '0');
  for (std::int64_t z = number.digit_count; z < kept; ++z) {
    if (magnitude > std::numeric_limits<std::uint64_t>::max() / 10) return false;
    magnitude *= 10;
  }
  // Rounding looks at the first dropped digit and whether anything after it
  // is non-zero.
  int first_dropped = 0;
  bool rest_nonzero = number.dropped_nonzero;
  if (kept >= 0 && i < number.digit_count) {
    first_dropped = number.digits[i] - '0';
    for (int j = i + 1; j < number.digit_count; ++j) rest_nonzero |= number.digits[j] != '0';
  } else if (kept < 0) {
    rest_nonzero |= number.digit_count > 0;  // all digits lie below the first dropped place
  }
  if (first_dropped > 5 || (first_dropped == 5 && (rest_nonzero || (magnitude & 1) != 0))) {
    ++magnitude;
  }
  const std::uint64_t limit =
      number.negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  *value = number.negative ? static_cast<std::int64_t>(0 - magnitude)
                           : static_cast<std::int64_t>(magnitude);
  return true;
}

template <class C>
std::int64_t CurrencyOf(std::basic_string_view<C> s) {
  std::int64_t v;
  if (!ParseCurrency(s, &v)) ThrowNotFloat(s);
  return v;
}

std::u16string Widen(const char* begin, const char* end) {
  return std::u16string(begin, end);
}

}  // namespace

bool TextToBoolean(std::u16string_view text) { return BooleanOf(text); }
bool BytesToBoolean(std::string_view bytes) { return BooleanOf(bytes); }

std::u16string IntToText(std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return Widen(buf, res.ptr);
}

std::u16string UIntToText(std::uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return Widen(buf, res.ptr);
}

char* WriteIntText(char* p, std::int64_t value) { return std::to_chars(p, p + 24, value).ptr; }
char* WriteUIntText(char* p, std::uint64_t value) { return std::to_chars(p, p + 24, value).ptr; }

void AppendIntText(std::string& out, std::int64_t value) {
  char buf[24];
  out.append(buf, WriteIntText(buf, value));
}

void AppendUIntText(std::string& out, std::uint64_t value) {
  char buf[24];
  out.append(buf, WriteUIntText(buf, value));
}

std::int32_t TextToInt32(std::u16string_view text) { return Int32Of(text); }
std::int64_t TextToInt64(std::u16string_view text) { return Int64Of(text); }
std::int32_t BytesToInt32(std::string_view bytes) { return Int32Of(bytes); }
std::int64_t BytesToInt64(std::string_view bytes) { return Int64Of(bytes); }

bool TryTextToInt64(std::u16string_view text, std::int64_t* value) { return ScanInt64(text, value); }
bool TryBytesToInt64(std::string_view bytes, std::int64_t* value) { return ScanInt64(bytes, value); }

std::u16string FloatToText(double value) {
  char buf[kMaxNumberTextBytes];
  return Widen(buf, FormatFloat(value, buf));
}

char* WriteFloatText(char* p, double value) { return FormatFloat(value, p); }

void AppendFloatText(std::string& out, double value) {
  char buf[kMaxNumberTextBytes];
  out.append(buf, FormatFloat(value, buf));
}

double TextToFloat(std::u16string_view text) { return FloatOf(text); }
double BytesToFloat(std::string_view bytes) { return FloatOf(bytes); }

std::u16string CurrencyToText(std::int64_t ten_thousandths) {
  char buf[32];
  return Widen(buf, FormatCurrency(ten_thousandths, buf));
}

char* WriteCurrencyText(char* p, std::int64_t ten_thousandths) { return FormatCurrency(ten_thousandths, p); }

void AppendCurrencyText(std::string& out, std::int64_t ten_thousandths) {
  char buf[32];
  out.append(buf, FormatCurrency(ten_thousandths, buf));
}

std::int64_t TextToCurrency(std::u16string_view text) { return CurrencyOf(text); }
std::int64_t BytesToCurrency(std::string_view bytes) { return CurrencyOf(bytes); }

}  // namespace vorn
