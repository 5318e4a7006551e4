#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/text/text_forms.h"

namespace vorn {

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Windows-1252 places these characters at 0x80..0x9F; 0 marks the five
// unassigned bytes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char RpcStringByte(char16_t c) {
  if (c < 0x100) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

bool IsWireUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    // Database text is mostly ASCII: eight bytes at a time while it lasts.
    if (end - p >= 8) {
      std::uint64_t eight;
      std::memcpy(&eight, p, sizeof eight);
      if ((eight & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (end - p < 2 || !IsContinuation(p[1])) return false;
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (end - p < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) return false;
      if (c == 0xE0 && p[1] < 0xA0) return false;   // overlong
      if (c == 0xED && p[1] >= 0xA0) return false;  // a surrogate
      p += 3;
    } else {
      return false;  // a stray byte, an overlong lead, or beyond U+FFFF
    }
  }
  return true;
}

std::size_t Utf8Length(std::u16string_view text) {
  std::size_t n = text.size();
  for (char16_t c : text) n += (c >= 0x80) + (c >= 0x800);
  return n;
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  AppendUtf8(out, text, Utf8Length(text));
}

void AppendUtf8(std::string& out, std::u16string_view text, std::size_t utf8_length) {
  const std::size_t start = out.size();
  out.resize(start + utf8_length);
  char* p = out.data() + start;
  const char16_t* c = text.data();
  const char16_t* const end = c + text.size();
  while (c < end) {
    // Most text is ASCII with a few accented letters: copy runs of it first.
    while (c < end && *c < 0x80) *p++ = static_cast<char>(*c++);
    if (c == end) break;
    const char16_t u = *c++;
    if (u < 0x800) {
      *p++ = static_cast<char>(0xC0 | (u >> 6));
      *p++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      *p++ = static_cast<char>(0xE0 | (u >> 12));
      *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
}

std::string TextToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(out, text);
  return out;
}

void AppendUtf8ToText(std::u16string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  out.resize(start + bytes.size());  // never more units than bytes
  char16_t* q = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Runs of ASCII first: most text is ASCII with a few accented letters.
    while (p < end && *p < 0x80) *q++ = *p++;
    if (p == end) break;
    const unsigned char lead = *p;
    if (lead < 0x80) {
      *q++ = lead;
      ++p;
    } else if ((lead & 0x20) == 0) {
      if (end - p < 2 || !IsContinuation(p[1])) break;
      *q++ = static_cast<char16_t>(((lead & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else {
      // Peers write each UTF-16 unit as at most three bytes. A four-byte
      // sequence can only come from a standard UTF-8 writer; it is taken as
      // the surrogate pair it stands for instead of being garbled.
      if (lead >= 0xF0 && lead <= 0xF4 && end - p >= 4 && IsContinuation(p[1]) &&
          IsContinuation(p[2]) && IsContinuation(p[3])) {
        const char32_t c = (static_cast<char32_t>(lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) |
                           ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        if (c >= 0x10000 && c <= 0x10FFFF) {
          *q++ = static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10));
          *q++ = static_cast<char16_t>(0xDC00 | ((c - 0x10000) & 0x3FF));
          p += 4;
          continue;
        }
      }
      if (end - p < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) break;
      *q++ = static_cast<char16_t>(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      p += 3;
    }
  }
  out.resize(static_cast<std::size_t>(q - out.data()));
}

std::u16string Utf8ToText(std::string_view bytes) {
  std::u16string out;
  AppendUtf8ToText(out, bytes);
  return out;
}

void AppendRpcStringBytes(std::string& out, std::u16string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* p = out.data() + start;
  for (char16_t c : text) *p++ = RpcStringByte(c);
}

std::string RpcStringToBytes(std::u16string_view text) {
  std::string out;
  AppendRpcStringBytes(out, text);
  return out;
}

std::u16string BytesToRpcString(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

}  // namespace vorn
