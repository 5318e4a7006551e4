#ifndef VORN_PROTOCOL_TEXT_DECIMAL_SCAN_H_
#define VORN_PROTOCOL_TEXT_DECIMAL_SCAN_H_

// Scanners shared by the number and date-time text forms. They work on
// UTF-16 text and on bytes alike, so that the code reader parses its byte
// contents in place. Internal to this folder.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn::text_internal {

template <class C>
constexpr bool IsBlank(C c) {
  return c == C(' ') || c == C('\t');
}

template <class C>
constexpr bool IsDigit(C c) {
  return c >= C('0') && c <= C('9');
}

template <class C>
std::basic_string_view<C> TrimBlanks(std::basic_string_view<C> s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Optional sign and decimal digits, blanks around them allowed. Fails on
// anything else and on values outside the signed 64-bit range.
template <class C>
bool ScanInt64(std::basic_string_view<C> s, std::int64_t* value) {
  // Plain digits that cannot overflow (the common case in code): no sign,
  // blanks or range checks to look at.
  if (!s.empty() && s.size() <= 18) {
    std::int64_t acc = 0;
    std::size_t i = 0;
    while (i < s.size() && IsDigit(s[i])) acc = acc * 10 + (s[i++] - C('0'));
    if (i == s.size()) {
      *value = acc;
      return true;
    }
  }
  s = TrimBlanks(s);
  bool negative = false;
  if (!s.empty() && (s.front() == C('-') || s.front() == C('+'))) {
    negative = s.front() == C('-');
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  std::uint64_t acc = 0;
  const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
  const std::uint64_t cutoff = limit / 10;
  const std::uint64_t last_digit = limit % 10;
  for (C c : s) {
    if (!IsDigit(c)) return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - C('0'));
    if (acc > cutoff || (acc == cutoff && d > last_digit)) return false;
    acc = acc * 10 + d;
  }
  *value = negative ? static_cast<std::int64_t>(0 - acc) : static_cast<std::int64_t>(acc);
  return true;
}

// A decimal number split into its parts: sign, significant digits without
// leading zeros, and the power of ten that the last digit stands for.
// Digits beyond kMaxDigits are not kept; `dropped_nonzero` says whether any
// of them was not zero (enough for correct rounding).
struct DecimalNumber {
  static constexpr int kMaxDigits = 40;
  bool negative = false;
  char digits[kMaxDigits];
  int digit_count = 0;
  bool dropped_nonzero = false;
  std::int64_t exponent = 0;  // value = 0.digits... scaled: digits x 10^exponent
};

// Optional sign, digits, optional point (or `alt_point`) and fraction
// digits, optional exponent ("E" or "e", optional sign, digits). At least
// one mantissa digit is required. Blanks around the number are allowed.
template <class C>
bool ScanDecimal(std::basic_string_view<C> s, C alt_point, DecimalNumber* n) {
  s = TrimBlanks(s);
  std::size_t i = 0;
  const std::size_t size = s.size();
  if (i < size && (s[i] == C('-') || s[i] == C('+'))) {
    n->negative = s[i] == C('-');
    ++i;
  }
  int mantissa_digits = 0;
  std::int64_t skipped_int_digits = 0;  // integer digits kept out of `digits`
  auto take = [&](C c, bool fraction) {
    ++mantissa_digits;
    if (n->digit_count == 0 && c == C('0')) {
      if (fraction) --n->exponent;
      return;
    }
    if (n->digit_count < DecimalNumber::kMaxDigits) {
      n->digits[n->digit_count++] = static_cast<char>(c);
      if (fraction) --n->exponent;
    } else {
      if (c != C('0')) n->dropped_nonzero = true;
      if (!fraction) ++skipped_int_digits;
    }
  };
  while (i < size && IsDigit(s[i])) take(s[i++], false);
  if (i < size && (s[i] == C('.') || s[i] == alt_point)) {
    ++i;
    while (i < size && IsDigit(s[i])) take(s[i++], true);
  }
  if (mantissa_digits == 0) return false;
  n->exponent += skipped_int_digits;
  if (i < size && (s[i] == C('e') || s[i] == C('E'))) {
    ++i;
    bool exp_negative = false;
    if (i < size && (s[i] == C('-') || s[i] == C('+'))) {
      exp_negative = s[i] == C('-');
      ++i;
    }
    if (i >= size || !IsDigit(s[i])) return false;
    std::int64_t e = 0;
    while (i < size && IsDigit(s[i])) {
      // Far beyond any double; clamping keeps the sum below overflow.
      if (e < 1000000000) e = e * 10 + (s[i] - C('0'));
      ++i;
    }
    n->exponent += exp_negative ? -e : e;
  }
  return i == size;
}

}  // namespace vorn::text_internal

#endif  // VORN_PROTOCOL_TEXT_DECIMAL_SCAN_H_
