/*
 * Checks client text before the remote functions paste it into SQL. Identifiers must start with an
 * ASCII letter and then use only letters, digits, "_" and "$". Numbers must match a strict decimal
 * form, checked in one left-to-right scan. TrimBlanks and UpperAscii normalize text around these
 * checks.
 */
#include "server/sql_identifier.h"

namespace vorn {
namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Advances `i` past a run of digits; false when there is none.
bool SkipDigits(std::u16string_view text, std::size_t& i) {
  const std::size_t start = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i > start;
}

}  // namespace

bool IsPlainIdentifier(std::u16string_view name) {
  // The loop below checks the first character again; it always passes once this test has passed.
  if (name.empty() || !IsAsciiLetter(name.front())) return false;
  for (char16_t c : name) {
    if (!IsAsciiLetter(c) && !IsDigit(c) && c != u'_' && c != u'$') return false;
  }
  return true;
}

bool IsPlainNumber(std::u16string_view text) {
  std::size_t i = 0;
  // Trace "1.5E20": the digits stop at 1, "." and "5" reach 3, "E" and "20" reach 6, which equals
  // the size, so the result is true.
  if (i < text.size() && text[i] == u'-') ++i;
  if (!SkipDigits(text, i)) return false;
  if (i < text.size() && text[i] == u'.') {
    ++i;
    if (!SkipDigits(text, i)) return false;
  }
  if (i < text.size() && (text[i] == u'E' || text[i] == u'e')) {
    ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    if (!SkipDigits(text, i)) return false;
  }
  // Any character left over, as in "5 " or "1e5x", makes this false.
  return i == text.size();
}

std::u16string_view TrimBlanks(std::u16string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  // All-blank input leaves begin at end and gives an empty view into `text`; the result lives only
  // as long as the caller's buffer.
  return text.substr(begin, end - begin);
}

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  }
  return out;
}

}  // namespace vorn
