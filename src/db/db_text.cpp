/*
 * Converts text between Firebird's UTF-8 and the UTF-16 strings of the layer, maps raw bytes to
 * characters one to one, and compares and upper-cases names by their ASCII letters only.
 */
#include "db/db_text.h"

#include <cstdint>

#include "protocol/text/rpc_errors.h"

namespace vorn::db {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

inline char16_t FoldAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

}  // namespace

void AppendDbTextToUtf16(std::u16string& out, std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  std::size_t base = out.size();
  // Each sequence of 1 to 3 bytes gives one unit and a 4-byte one gives two, so the input size
  // bounds the output; the string is cut to what was written at the end.
  out.resize(base + utf8.size());  // never more units than bytes
  char16_t* w = out.data() + base;
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      *w++ = c;
      ++p;
      continue;
    }
    std::uint32_t cp = 0;
    int extra = 0;
    std::uint32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
      min = 0x10000;
    } else {
      *w++ = kReplacement;
      ++p;
      continue;
    }
    // Fewer than `extra` bytes are left after the lead byte: the sequence is cut short.
    if (end - p <= extra) {
      *w++ = kReplacement;
      ++p;
      continue;
    }
    bool ok = true;
    for (int i = 1; i <= extra; ++i) {
      if (!IsContinuation(p[i])) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // `min` rejects overlong forms, e.g. C0 80 decodes to 0, below 0x80; surrogate code points
    // encoded in UTF-8 are rejected too.
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *w++ = kReplacement;
      ++p;
      continue;
    }
    p += extra + 1;
    if (cp >= 0x10000) {
      // Split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
      cp -= 0x10000;
      *w++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *w++ = static_cast<char16_t>(cp);
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

std::u16string DbTextToUtf16(std::string_view utf8) {
  std::u16string out;
  AppendDbTextToUtf16(out, utf8);
  return out;
}

std::string Utf16ToDbText(std::u16string_view text) { return Utf8FromUtf16(text); }

std::u16string BytesToChars(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[i] = static_cast<unsigned char>(bytes[i]);
  }
  return out;
}

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::u16string AsciiUpper(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = FoldAscii(c);
  return out;
}

}  // namespace vorn::db
