#ifndef VORN_HTTP_ASCII_CASE_H_
#define VORN_HTTP_ASCII_CASE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorn::http {

// Whether `a` and `b` are the same text but for the case of ASCII letters,
// as HTTP compares field names and tokens. Every request's head goes
// through it several times, so it folds eight bytes at a time.
[[nodiscard]] inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  // Sets 0x20 in each byte from 'A' to 'Z'; bytes from 0x80 up stay as
  // they are.
  const auto lower = [](std::uint64_t word) {
    const std::uint64_t low7 = word & ~kHigh;
    const std::uint64_t from_a = low7 + kOnes * (0x80 - 'A');
    const std::uint64_t past_z = low7 + kOnes * (0x80 - 'Z' - 1);
    return word | ((from_a & ~past_z & ~word & kHigh) >> 2);
  };
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y && lower(x) != lower(y)) return false;
  }
  if (i == a.size()) return true;
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::memcpy(&x, a.data() + i, a.size() - i);
  std::memcpy(&y, b.data() + i, a.size() - i);
  return x == y || lower(x) == lower(y);
}

}  // namespace vorn::http

#endif  // VORN_HTTP_ASCII_CASE_H_
