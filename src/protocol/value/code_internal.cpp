/*
 * Builds the pieces of value code that writers and readers share: UTF-8 from UTF-16, counted
 * elements "<spec>=<n>\"<bytes>\";", count parsing and located error messages. The Write functions
 * fill a buffer the caller provides and return its new end, so they rely on room known ahead
 * (short texts, specifiers of one or two letters). The Append functions grow a std::string and
 * take any size. A thread-local depth, raised and lowered by NestingGuard, bounds how deeply reads
 * nest.
 */
#include "protocol/value/code_internal.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "protocol/text/text_forms.h"
#include "protocol/value/code_reader.h"

namespace vorn::code_internal {

std::u16string Ascii(std::string_view text) { return BytesAsChars(text); }

std::u16string BytesAsChars(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  // The cast through unsigned char turns bytes from 0x80 up into U+0080 to U+00FF instead of
  // sign-extending them.
  for (char c : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

std::u16string Decimal(std::int64_t value) {
  std::string s;
  AppendDecimal(s, value);
  return Ascii(s);
}

void ThrowInfo(std::string_view ascii_message) { throw ERpcInfo(Ascii(ascii_message)); }
void ThrowInfo(std::u16string message) { throw ERpcInfo(std::move(message)); }

void Grow(std::string& out, std::size_t extra) {
  // Growth is at least a doubling: size 100, capacity 120 and extra 50 reserve max(150, 240) = 240
  // bytes.
  if (out.capacity() - out.size() >= extra) return;
  out.reserve(std::max(out.size() + extra, out.capacity() * 2));
}

void AppendDecimal(std::string& out, std::int64_t value) {
  // 24 bytes hold any int64 in decimal, which is at most 19 digits and a sign.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

namespace {

void AppendCountHeader(std::string& out, std::string_view spec, std::size_t n) {
  out.append(spec);
  char buf[24];
  buf[0] = '=';
  // The digits stop at buf + 22 so that the quote after them still fits, and a size_t count needs
  // at most 20 digits.
  char* p = std::to_chars(buf + 1, buf + 22, n).ptr;
  *p++ = '"';
  out.append(buf, p);
}

}  // namespace

char* WriteUtf8(char* at, std::u16string_view text) {
  char* p = at;
  const char16_t* u16 = text.data();
  const char16_t* const end = u16 + text.size();
  while (u16 != end) {
    // Four units at a time where they are ASCII: codes, numbers and most
    // letters of Vietnamese words are.
    if (end - u16 >= 4) {
      std::uint64_t four;
      std::memcpy(&four, u16, sizeof four);
      // Each 16-bit lane is masked with 0xFF80, so the word is zero only when all four units are
      // below 0x80, in either byte order.
      if ((four & 0xFF80FF80FF80FF80ULL) == 0) {
        p[0] = static_cast<char>(u16[0]);
        p[1] = static_cast<char>(u16[1]);
        p[2] = static_cast<char>(u16[2]);
        p[3] = static_cast<char>(u16[3]);
        p += 4;
        u16 += 4;
        continue;
      }
    }
    // Units are encoded one at a time, so a surrogate (0xD800 or above) takes the three-byte
    // branch on its own.
    const char16_t u = *u16++;
    if (u < 0x80) {
      *p++ = static_cast<char>(u);
    } else if (u < 0x800) {
      *p++ = static_cast<char>(0xC0 | (u >> 6));
      *p++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      *p++ = static_cast<char>(0xE0 | (u >> 12));
      *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return p;
}

void AppendUtf8Name(std::string& out, std::u16string_view text) {
  // A short name is encoded into a stack buffer of three bytes per unit and appended once, while a
  // longer one goes through AppendUtf8.
  if (text.size() <= kShortText) {
    char buf[kShortText * 3];
    out.append(buf, WriteUtf8(buf, text));
  } else {
    AppendUtf8(out, text);
  }
}

namespace {

// "<spec>=" and, for content of n > 0 bytes, "<n>\"" (n below 1000).
char* WriteCountedHeader(char* at, std::string_view spec, std::size_t n) {
  for (char c : spec) *at++ = c;
  *at++ = '=';
  // Empty content writes only "<spec>=", and WriteCountedEnd then adds just ";".
  if (n == 0) return at;
  // Digits have no leading zeros: n = 42 gives "42\"" and n = 7 gives "7\"".
  if (n >= 100) *at++ = static_cast<char>('0' + n / 100);
  if (n >= 10) *at++ = static_cast<char>('0' + n / 10 % 10);
  *at++ = static_cast<char>('0' + n % 10);
  *at++ = '"';
  return at;
}

char* WriteCountedEnd(char* at, std::size_t n) {
  if (n != 0) *at++ = '"';
  *at++ = ';';
  return at;
}

}  // namespace

char* WriteCountedUtf8(char* at, std::string_view spec, std::u16string_view text) {
  if (text.empty()) return WriteCountedEnd(WriteCountedHeader(at, spec, 0), 0);
  // One pass over the text: it is encoded after a count as wide as its unit
  // count, and moved in the rare case that its byte count is wider (a text
  // of letters beyond ASCII crossing 10 or 100 bytes).
  for (char c : spec) *at++ = c;
  *at++ = '=';
  // Bytes are never fewer than units, so the real width is at least this guess. For example, 4
  // units of three bytes each guess width 1, give n = 12 and width 2, and so the 12 bytes move one
  // place right.
  const std::size_t guessed_width = text.size() >= 10 ? 2 : 1;  // at most kShortText units
  char* content = at + guessed_width + 1;
  const auto n = static_cast<std::size_t>(WriteUtf8(content, text) - content);
  const std::size_t width = n >= 100 ? 3 : n >= 10 ? 2 : 1;
  if (width != guessed_width) {
    // The target overlaps the source one or two bytes further on, which memmove allows.
    std::memmove(at + width + 1, content, n);
    content = at + width + 1;
  }
  if (width == 3) *at++ = static_cast<char>('0' + n / 100);
  if (width >= 2) *at++ = static_cast<char>('0' + n / 10 % 10);
  *at++ = static_cast<char>('0' + n % 10);
  *at = '"';
  // The opening quote sits one past the digits, right before content, and the closing quote and
  // ";" follow the n bytes.
  return WriteCountedEnd(content + n, n);
}

char* WriteCountedRpcString(char* at, std::string_view spec, std::u16string_view text) {
  at = WriteCountedHeader(at, spec, text.size());
  // One byte is written per unit, so the count equals the unit count.
  for (char16_t c : text) *at++ = RpcStringByte(c);
  return WriteCountedEnd(at, text.size());
}

char* WriteCountedUtf16(char* at, std::string_view spec, std::u16string_view text) {
  at = WriteCountedHeader(at, spec, text.size() * 2);
  // Each unit is written low byte first.
  for (char16_t u : text) {
    *at++ = static_cast<char>(u & 0xFF);
    *at++ = static_cast<char>(u >> 8);
  }
  return WriteCountedEnd(at, text.size() * 2);
}

void AppendCountedBytes(std::string& out, std::string_view spec, std::string_view bytes) {
  // Empty content takes the short form "<spec>=;", with no count and no quotes.
  if (bytes.empty()) {
    out.append(spec);
    out.append("=;");
    return;
  }
  AppendCountHeader(out, spec, bytes.size());
  out.append(bytes);
  out.append("\";");
}

void AppendCountedUtf8(std::string& out, std::string_view spec, std::u16string_view text) {
  if (text.empty()) {
    out.append(spec);
    out.append("=;");
    return;
  }
  // A text of at most 64 units takes at most 192 bytes, so its header needs at most 2 + 1 + 3 + 1
  // = 7 of the 8 bytes kept before the text.
  if (text.size() <= kShortText && spec.size() <= 2) {
    // One pass and one append: the text is encoded first, and the header
    // ("<spec>=<n>\"", at most 2 + 1 + 3 + 1 bytes) is then written just
    // before it.
    constexpr std::size_t kHead = 8;
    char buf[kHead + kShortText * 3 + 2];
    const auto n = static_cast<std::size_t>(WriteUtf8(buf + kHead, text) - (buf + kHead));
    char* end = buf + kHead + n;
    *end++ = '"';
    *end++ = ';';
    // The header is filled backwards from the text's first byte. For example, spec "T" and text
    // "abc" give n = 3 and "T=3\"abc\";".
    char* head = buf + kHead;
    *--head = '"';
    std::size_t digits = n;
    do {
      *--head = static_cast<char>('0' + digits % 10);
      digits /= 10;
    } while (digits != 0);
    *--head = '=';
    for (std::size_t i = spec.size(); i > 0; --i) *--head = spec[i - 1];
    out.append(head, end);
    return;
  }
  // A long text has its byte length counted first so that the header can come before the bytes.
  const std::size_t length = Utf8Length(text);
  AppendCountHeader(out, spec, length);
  AppendUtf8(out, text, length);
  out.append("\";");
}

void AppendCountedRpcString(std::string& out, std::string_view spec, std::u16string_view text) {
  if (text.empty()) {
    out.append(spec);
    out.append("=;");
    return;
  }
  AppendCountHeader(out, spec, text.size());
  AppendRpcStringBytes(out, text);
  out.append("\";");
}

void AppendCountedUtf16(std::string& out, std::string_view spec, std::u16string_view text) {
  if (text.empty()) {
    out.append(spec);
    out.append("=;");
    return;
  }
  AppendCountHeader(out, spec, text.size() * 2);
  std::size_t at = out.size();
  // The content is sized once and then filled in place.
  out.resize(at + text.size() * 2);
  for (char16_t u : text) {
    out[at++] = static_cast<char>(u & 0xFF);
    out[at++] = static_cast<char>(u >> 8);
  }
  out.append("\";");
}

bool ParseCount(std::string_view content, std::int64_t* count) {
  if (content.empty()) {
    *count = 0;
    return true;
  }
  std::int64_t n = 0;
  // Content that is not an integer returns false and leaves *count unchanged.
  if (!TryBytesToInt64(content, &n)) return false;
  *count = n < 0 ? 0 : n;
  return true;
}

void RethrowLocated(const RpcError& error, std::string_view prefix, std::int64_t number,
                    std::string_view colon) {
  // For example, prefix "idx#", number 3 and colon ": " give "idx#3 <class>: <message>".
  std::u16string m = Ascii(prefix);
  m += Decimal(number);
  m += u' ';
  m += Ascii(error.ClassName());
  m += Ascii(colon);
  m += error.message();
  throw ERpcInfo(std::move(m));
}

namespace {
thread_local int nesting_depth = 0;
}  // namespace

NestingGuard::NestingGuard() {
  // The check comes before the increment, so a throw leaves the depth as it was, and no destructor
  // runs for a guard that was never built. At most kMaxCodeNesting guards are alive on one thread
  // at once.
  if (nesting_depth >= kMaxCodeNesting) ThrowInfo("Nesting too deep: more than 512 levels.");
  ++nesting_depth;
}

NestingGuard::~NestingGuard() { --nesting_depth; }

}  // namespace vorn::code_internal
