/*
 * Keeps RpcError messages in two encodings and provides the standard UTF-8/UTF-16 conversions
 * behind them. Each constructor stores the form it is given and derives the other, so message()
 * and what() come from one text. Utf16FromUtf8 turns each byte it cannot decode into U+FFFD and
 * goes on at the next byte. Utf8FromUtf16 joins each surrogate pair into one four-byte sequence
 * and turns a lone surrogate into U+FFFD.
 */
#include "protocol/text/rpc_errors.h"

#include <utility>

namespace vorn {

// message_ is declared before utf8_, so it is initialised first; utf8_ is therefore built from the
// moved-in member, not from the moved-from parameter.
RpcError::RpcError(std::u16string message)
    : message_(std::move(message)), utf8_(Utf8FromUtf16(message_)) {}

// utf8_ keeps the given bytes as they are, while message_ holds their decoded form, in which bad
// bytes are U+FFFD.
RpcError::RpcError(std::string_view utf8_message)
    : message_(Utf16FromUtf8(utf8_message)), utf8_(utf8_message) {}

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Standard UTF-8 by range, e.g. U+00FA: 0xC0|(0xFA>>6)=C3, 0x80|(0xFA&0x3F)=BA. Every caller here
// passes at most 0x10FFFF and no surrogate.
void AppendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// Internal text is well-formed UTF-8 as far as we can tell: overlong forms,
// encoded surrogates and stray bytes each become U+FFFD instead of failing,
// because a message must always be showable.
std::u16string Utf16FromUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    unsigned char lead = *p;
    if (lead < 0x80) {
      out.push_back(lead);
      ++p;
      continue;
    }
    int extra;
    char32_t c;
    char32_t min;
    // Leads 0xC0 and 0xC1 can only start overlong two-byte forms, and 0xF5 and above lie beyond
    // U+10FFFF, so they fall to the stray-byte branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, c = lead & 0x07, min = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++p;
      continue;
    }
    // Fewer than `extra` bytes follow the lead. Only the lead is replaced, and each remaining byte
    // is judged on its own, so "\xE1\xBA" gives two U+FFFD.
    if (end - p <= extra) {
      out.push_back(kReplacement);
      ++p;
      continue;
    }
    bool ok = true;
    for (int i = 1; i <= extra; ++i) {
      if (!IsContinuation(p[i])) {
        ok = false;
        break;
      }
      c = (c << 6) | (p[i] & 0x3F);
    }
    // The `min` test catches overlong forms, e.g. E0 80 80 decodes to 0, which is below 0x800. On
    // any failure one byte is consumed, so its continuations each become U+FFFD as stray bytes.
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++p;
      continue;
    }
    p += extra + 1;
    // Worked pair: U+1F600 minus 0x10000 is 0xF600, >>10 is 0x3D giving D83D, and &0x3FF is 0x200
    // giving DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate joins only with a low one right after it. Any other surrogate, lone high or
    // lone low, falls to the next branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendCodePoint(out, c);
  }
  return out;
}

}  // namespace vorn
